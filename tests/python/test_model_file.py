"""Whole models loaded from files written by tests/python/write_test_models,
run, and read back."""

import os
import struct
import tempfile
import unittest

import zorvel_capi
from support import ModelFiles, capsule_address, captured_fd, loaded, prepared, quietly


def setUpModule():
    global models
    models = ModelFiles()


def tearDownModule():
    models.close()


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def conv(x, shape, weight, bias, out_channels, kernel, pad):
    """Stride 1, dilation 1, one group; [1, C, H, W] in, [1, out_channels, H', W'] out."""
    _, channels, height, width = shape
    out_h, out_w = height + 2 * pad - kernel + 1, width + 2 * pad - kernel + 1
    out = []
    for oc in range(out_channels):
        for oh in range(out_h):
            for ow in range(out_w):
                total = bias[oc]
                for ic in range(channels):
                    for kh in range(kernel):
                        for kw in range(kernel):
                            h, w = oh + kh - pad, ow + kw - pad
                            if 0 <= h < height and 0 <= w < width:
                                product = f32(x[(ic * height + h) * width + w] *
                                              weight[((oc * channels + ic) * kernel + kh) * kernel + kw])
                                total = f32(product + total)
                out.append(total)
    return out, [1, out_channels, out_h, out_w]


def clip(values, low, high):
    return [high if v > high else low if v < low else v for v in values]


def example_network(tensors, x):
    """The example network (models/example_network.cpp) computed from the
    weights that the loaded graph holds."""
    data = [t.get_data() for t in tensors]
    r1, shape = conv(x, [1, 2, 4, 4], data[1], data[2], 4, 3, 1)
    r1 = clip(r1, 0, 6)
    r2, _ = conv(r1, shape, data[5], data[6], 4, 1, 0)
    r2 = clip(r2, 0, 6)
    total = [f32(a + b) for a, b in zip(r1, r2)]
    pooled = []
    for c in range(4):
        plane = 0.0
        for v in total[c * 16:(c + 1) * 16]:
            plane = f32(v + plane)
        pooled.append(f32(plane / 16))
    out = []
    for j in range(3):
        product = 0.0
        for k in range(4):
            product = f32(product + f32(pooled[k] * data[18][j * 4 + k]))
        out.append(f32(product + data[19][j]))
    return out


class ExampleNetworkTest(unittest.TestCase):
    def test_runs_every_operator_and_matches_a_reference(self):
        predictor, graph = prepared(models.path("network"))
        self.assertEqual((len(graph.get_tensors()), len(graph.get_nodes())), (21, 13))
        self.assertEqual((graph.get_inputs(), graph.get_outputs()), ([0], [20]))
        x = [((i * 5) % 11 - 5) / 4 for i in range(32)]
        predictor.get_input_tensors()[0].set_data(x)

        with captured_fd(1) as log:
            predictor.run()
        lines = log.text.splitlines()
        self.assertEqual(len(lines), 3 * 13)
        self.assertTrue(all("kernel run start" in line for line in lines[0::3]))

        output = predictor.get_output_tensors()[0]
        self.assertEqual(output.get_shape(), [1, 3])
        self.assertEqual(output.get_data(), example_network(graph.get_tensors(), x))
        per_kernel = predictor.dump_all_outputs()
        self.assertEqual(len(per_kernel), 13)
        self.assertIs(per_kernel[-1], output)
        self.assertEqual(per_kernel[11].get_shape(), [1, 4])
        self.assertEqual(per_kernel[10].get_data(), [1.0, -1.0])


class AddModelTest(unittest.TestCase):
    def test_adds_the_input_to_the_stored_tensor(self):
        predictor, graph = prepared(models.path("add"))
        predictor.get_input_tensors()[0].set_data([1, 2, 3, 4, 5, 6])
        quietly(predictor.run)
        self.assertEqual(predictor.get_output_tensors()[0].get_data(), [1.5, 3.5, 1.0, 8.0, 5.25, -2.0])

    def test_a_file_that_cannot_be_loaded_gives_one_line_and_leaves_the_graph_as_it_was(self):
        with tempfile.TemporaryDirectory() as folder:
            garbage, truncated = os.path.join(folder, "garbage"), os.path.join(folder, "truncated")
            with open(garbage, "wb") as file:
                file.write(b"not a model, not a model")
            with open(models.path("network"), "rb") as source, open(truncated, "wb") as file:
                file.write(source.read(100))
            missing = models.path("missing")
            first_words = {
                missing: f"Failed to open file: {missing}",
                garbage: f"Failed to load model: {garbage}: ",
                truncated: f"Failed to load model: {truncated}: ",
            }
            for path, words in first_words.items():
                with self.subTest(path=os.path.basename(path)):
                    graph = loaded(models.path("add"))
                    with captured_fd(2) as errors:
                        self.assertIsNone(zorvel_capi.load_model(path, graph))
                    self.assertTrue(errors.text.startswith(words), errors.text)
                    self.assertEqual(errors.text.count("\n"), 1, errors.text)
                    self.assertEqual((len(graph.get_tensors()), len(graph.get_nodes()), graph.get_inputs(),
                                      graph.get_outputs()), (3, 1, [0], [2]))


class ReshapeOutputTest(unittest.TestCase):
    def test_its_capsule_goes_stale_at_the_next_run(self):
        predictor, graph = prepared(models.path("reshape"))
        predictor.get_input_tensors()[0].set_data([1, 2, 3, 4, 5, 6])
        output = predictor.get_output_tensors()[0]
        quietly(predictor.run)
        self.assertEqual((output.get_shape(), output.get_data()), ([3, 2], [1, 2, 3, 4, 5, 6]))
        before = capsule_address(output.get_buffer())
        quietly(predictor.run)
        self.assertNotEqual(capsule_address(output.get_buffer()), before)
        self.assertEqual(output.get_data(), [1, 2, 3, 4, 5, 6])


if __name__ == "__main__":
    unittest.main()
