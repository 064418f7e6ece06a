"""Runs a model file with zorvel_capi and prints its outputs.

    python run_model.py MODEL

Every input tensor is filled with a fixed pattern of values, the model is run
once, and each output is printed with its shape, followed by the time that
the run took.
"""

import sys
import time

import zorvel_capi


def input_pattern(count):
    return [((i % 13) - 6) / 8 for i in range(count)]


def main(argv):
    if len(argv) != 2:
        print("usage: run_model.py MODEL", file=sys.stderr)
        return 2
    graph = zorvel_capi.Graph()
    zorvel_capi.load_model(argv[1], graph)
    if not graph.get_nodes():
        print(f"run_model: {argv[1]} gave no nodes to run", file=sys.stderr)
        return 1

    predictor = zorvel_capi.Predictor(graph)
    predictor.prepare()
    for tensor in predictor.get_input_tensors():
        tensor.set_data(input_pattern(tensor.get_size()))

    start = time.perf_counter()
    predictor.run()
    elapsed = time.perf_counter() - start

    for index, tensor in enumerate(predictor.get_output_tensors()):
        values = " ".join(f"{value:.6g}" for value in tensor.get_data())
        print(f"output {index}, shape {tensor.get_shape()}: {values}")
    print(f"run time: {elapsed * 1000:.3f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
