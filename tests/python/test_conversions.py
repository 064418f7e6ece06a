"""How arguments and results cross between Python and the engine, and how
arguments that must not reach the engine are refused."""

import collections
import json
import os
import pathlib
import shutil
import tempfile
import types
import unittest

import zorvel_capi
from support import ModelFiles, captured_fd, ending, loaded, prepared, quietly, run_scripts


def setUpModule():
    global models
    models = ModelFiles()


def tearDownModule():
    models.close()


class IntListTest(unittest.TestCase):
    def test_refuses_floats_and_ints_outside_32_bits(self):
        tensor = zorvel_capi.Tensor()
        for shape in ([2.0], [2, 3.5], [2**31], [-(2**31) - 1], ["2"], "23", b"23", [None]):
            with self.subTest(shape=shape), self.assertRaises(TypeError):
                tensor.set_shape(shape)
        self.assertEqual(tensor.get_shape(), [])

    def test_takes_any_sequence_of_ints(self):
        tensor = zorvel_capi.Tensor()
        for shape in ([2, 3], (2, 3), range(2, 4)):
            with self.subTest(shape=shape):
                tensor.set_shape(shape)
                self.assertEqual(tensor.get_shape(), [2, 3])
        tensor.set_shape([2**31 - 1, 0])
        self.assertEqual(tensor.get_size(), 0)

    def test_changing_a_returned_list_changes_nothing_in_the_engine(self):
        tensor = zorvel_capi.Tensor()
        tensor.set_shape([2, 3])
        tensor.get_shape().append(4)
        self.assertEqual(tensor.get_shape(), [2, 3])

        graph = zorvel_capi.Graph()
        graph.set_inputs([0, 1])
        graph.get_inputs()[0] = 7
        graph.set_outputs([1])
        graph.get_outputs().clear()
        graph.get_tensors().append(tensor)
        self.assertEqual((graph.get_inputs(), graph.get_outputs(), graph.get_tensors()), ([0, 1], [1], []))


class UnconvertedContainerTest(unittest.TestCase):
    def test_sets_generators_dict_views_and_other_mappings_are_refused(self):
        # pybind11 2.13 converts sequences and dicts only; the README says so.
        if not os.environ.get("ZORVEL_PYBIND11_VERSION", "").startswith("2.13."):
            self.skipTest("the refusals checked are those of pybind11 2.13")
        tensor = zorvel_capi.Tensor()
        for shape in ({2, 3}, frozenset({2}), (n for n in (2, 3)), {2: 0}.keys(), {0: 2}.values()):
            with self.subTest(shape=shape), self.assertRaises(TypeError):
                tensor.set_shape(shape)
        self.assertEqual(tensor.get_shape(), [])

        graph = loaded(models.path("add"))
        node = graph.get_nodes()[0]
        for attrs in (types.MappingProxyType({}), collections.ChainMap({})):
            with self.subTest(attrs=attrs), self.assertRaises(TypeError):
                graph.add_node(node, [0, 1], [2], attrs)
        self.assertEqual(len(graph.get_nodes()), 1)


class FloatListTest(unittest.TestCase):
    def test_ints_are_stored_as_float32(self):
        tensor = zorvel_capi.Tensor()
        tensor.set_shape([3])
        tensor.set_data([1, -2, 0.1])
        self.assertEqual(tensor.get_data(), [1.0, -2.0, 0.10000000149011612])

    def test_a_list_of_the_wrong_length_is_reported_and_changes_nothing(self):
        tensor = zorvel_capi.Tensor()
        tensor.set_shape([2, 3])
        tensor.set_data([1, 2, 3, 4, 5, 6])
        with captured_fd(2) as errors:
            self.assertIsNone(tensor.set_data([9, 9, 9, 9, 9]))
        self.assertEqual(errors.text, "Data size mismatch\n")
        self.assertEqual(tensor.get_data(), [1, 2, 3, 4, 5, 6])

    def test_refuses_items_that_are_not_numbers(self):
        tensor = zorvel_capi.Tensor()
        tensor.set_shape([1])
        for data in (["1"], [None], "1"):
            with self.subTest(data=data), self.assertRaises(TypeError):
                tensor.set_data(data)


class AttributeMapTest(unittest.TestCase):
    def test_keys_must_be_str_and_values_lists_of_int(self):
        graph = loaded(models.path("add"))
        node = graph.get_nodes()[0]
        for attrs in ({1: [1]}, {"axis": [1.5]}, {"axis": 1}, {"axis": [2**31]}, [("axis", [1])]):
            with self.subTest(attrs=attrs), self.assertRaises(TypeError):
                graph.add_node(node, [0, 1], [2], attrs)
        self.assertEqual(len(graph.get_nodes()), 1)

        with captured_fd(1) as log:
            graph.add_node(node, [0, 1], [2], {"axis": [1]})
        self.assertTrue(log.text.endswith("Add should not have attributes.\n"), log.text)


class FileNameTest(unittest.TestCase):
    def test_str_bytes_and_bytearray_reach_the_loader(self):
        for name in ("no-such-model.zorvel", b"no-such-model.zorvel", bytearray(b"no-such-model.zorvel")):
            with self.subTest(name=name):
                with captured_fd(2) as errors:
                    self.assertIsNone(zorvel_capi.load_model(name, zorvel_capi.Graph()))
                self.assertEqual(errors.text, "Failed to open file: no-such-model.zorvel\n")

    def test_a_str_reaches_every_file_that_open_reaches(self):
        # A file name that is not UTF-8: open() takes the str that os.fsdecode
        # makes of it, and so must load_model.
        with tempfile.TemporaryDirectory() as folder:
            raw_name = os.path.join(os.fsencode(folder), b"model-\xff.zorvel")
            shutil.copyfile(models.path("add"), raw_name)
            for name in (os.fsdecode(raw_name), raw_name):
                with self.subTest(name=name):
                    self.assertEqual(len(loaded(name).get_nodes()), 1)
        # A str that the file-system encoding cannot carry, refused as open() refuses it.
        with self.assertRaises(UnicodeEncodeError):
            zorvel_capi.load_model("model-\ud800.zorvel", zorvel_capi.Graph())

    def test_a_path_object_is_refused(self):
        with self.assertRaises(TypeError):
            zorvel_capi.load_model(pathlib.Path(models.path("add")), zorvel_capi.Graph())

    def test_a_null_byte_names_no_file(self):
        graph = zorvel_capi.Graph()
        for name in (models.path("add") + "\0.ignored", (models.path("add") + "\0").encode(), bytearray(b"\0")):
            with self.subTest(name=name), self.assertRaisesRegex(ValueError, "null byte"):
                zorvel_capi.load_model(name, graph)
        self.assertEqual((graph.get_tensors(), graph.get_nodes()), ([], []))


class NoneForAnObjectTest(unittest.TestCase):
    def test_none_never_reaches_the_engine_as_an_object(self):
        graph = loaded(models.path("add"))
        node = graph.get_nodes()[0]
        calls = {
            "load_model graph": lambda: zorvel_capi.load_model(models.path("add"), None),
            "Predictor graph": lambda: zorvel_capi.Predictor(None),
            "add_node node": lambda: graph.add_node(None, [0, 1], [2], {}),
            "Tensor self": lambda: zorvel_capi.Tensor.get_size(None),
            "Tensor self with argument": lambda: zorvel_capi.Tensor.set_shape(None, [1]),
            "Graph self": lambda: zorvel_capi.Graph.get_tensors(None),
            "Graph self of add_node": lambda: zorvel_capi.Graph.add_node(None, node, [0, 1], [2], {}),
            "Predictor self": lambda: zorvel_capi.Predictor.run(None),
            "Predictor self of a callback run": lambda: zorvel_capi.Predictor.async_run_callback(None, print),
        }
        for what, call in calls.items():
            with self.subTest(what), self.assertRaisesRegex(TypeError, "incompatible"):
                call()
        self.assertEqual(len(graph.get_nodes()), 1)

    def test_an_object_of_another_class_is_refused_as_self(self):
        with self.assertRaises(TypeError):
            zorvel_capi.Tensor.get_size(zorvel_capi.Graph())


# Runs the calls named in argv[3] (a JSON object of name: statement) and
# prints a line "outcomes:" with a JSON object of name: the exception each
# raised, or "no error".
# new(cls) gives an object made with cls.__new__(cls) when argv[2] is
# "unconstructed", a working object of the class otherwise. The calls run on a
# thread with a small stack.
OBJECT_CALLS = """
import json, sys, threading, zorvel_capi
from zorvel_capi import Graph, Node, Op, Predictor, Tensor
mode, calls = sys.argv[2], json.loads(sys.argv[3])
graph = Graph()
zorvel_capi.load_model(sys.argv[1], graph)
node = graph.get_nodes()[0]
predictor = Predictor(graph)
future = predictor.async_run_future()
future.wait()
called = threading.Event()
made = {Tensor: Tensor(), Graph: graph, Predictor: predictor, Predictor.RunFuture: future, Node: node, Op: Op.ADD}
def new(cls):
    return cls.__new__(cls) if mode == "unconstructed" else made[cls]
outcomes = {}
def call_all():
    for name, call in calls.items():
        try:
            exec(call)
            outcomes[name] = "no error"
        except Exception as error:
            outcomes[name] = type(error).__name__
threading.stack_size(1 << 19)  # a refusal that recursed would overflow it
thread = threading.Thread(target=call_all)
thread.start()
thread.join()
print("outcomes:", json.dumps(outcomes), flush=True)
"""

# Every method of every class, and every argument that is an object of the
# module's classes.
OBJECT_USES = {
    "Tensor.set_shape": "new(Tensor).set_shape([2])",
    "Tensor.get_shape": "new(Tensor).get_shape()",
    "Tensor.get_size": "new(Tensor).get_size()",
    "Tensor.get_buffer": "new(Tensor).get_buffer()",
    "Tensor.set_data": "new(Tensor).set_data([])",
    "Tensor.get_data": "new(Tensor).get_data()",
    "Graph.add_node": "new(Graph).add_node(node, [0, 1], [2], {})",
    "Graph.get_nodes": "new(Graph).get_nodes()",
    "Graph.add_tensor": "new(Graph).add_tensor([1 << 20], None)",
    "Graph.get_tensors": "new(Graph).get_tensors()",
    "Graph.set_inputs": "new(Graph).set_inputs([0])",
    "Graph.get_inputs": "new(Graph).get_inputs()",
    "Graph.set_outputs": "new(Graph).set_outputs([2])",
    "Graph.get_outputs": "new(Graph).get_outputs()",
    "Predictor.prepare": "new(Predictor).prepare()",
    "Predictor.run": "new(Predictor).run()",
    "Predictor.async_run_future": "new(Predictor).async_run_future().wait()",
    "Predictor.async_run_callback": "new(Predictor).async_run_callback(called.set); called.wait(60)",
    "Predictor.get_input_tensors": "new(Predictor).get_input_tensors()",
    "Predictor.get_output_tensors": "new(Predictor).get_output_tensors()",
    "Predictor.dump_all_outputs": "new(Predictor).dump_all_outputs()",
    "RunFuture.wait": "new(Predictor.RunFuture).wait()",
    "RunFuture.done": "new(Predictor.RunFuture).done()",
    "Op int": "int(new(Op))",
    "Op value": "new(Op).value",
    "Op name": "new(Op).name",
    "Op equality": "new(Op) == Op.ADD",
    "Op hash": "hash(new(Op))",
    "Op repr": "repr(new(Op))",
    "graph of load_model": "zorvel_capi.load_model(sys.argv[1], new(Graph))",
    "graph of Predictor": "Predictor(new(Graph))",
    "node of add_node": "graph.add_node(new(Node), [0, 1], [2], {})",
}


class UnconstructedObjectTest(unittest.TestCase):
    def outcomes(self, mode, uses):
        results = run_scripts([(OBJECT_CALLS, [models.path("add"), mode, json.dumps(dict(use))]) for use in uses])
        outcomes = {}
        for use, result in zip(uses, results):
            if result.returncode != 0:
                outcomes.update((name, ending(result)) for name, _ in use)
            else:
                line = next(line for line in result.stdout.splitlines() if line.startswith("outcomes:"))
                outcomes.update(json.loads(line.removeprefix("outcomes:")))
        return outcomes

    def test_every_method_and_argument_is_covered(self):
        classes = (zorvel_capi.Tensor, zorvel_capi.Graph, zorvel_capi.Predictor, zorvel_capi.Predictor.RunFuture)
        methods = {f"{cls.__name__}.{name}" for cls in classes
                   for name, value in vars(cls).items() if not name.startswith("_") and not isinstance(value, type)}
        self.assertLessEqual(methods, set(OBJECT_USES))
        self.assertEqual([name for name in vars(zorvel_capi.Node) if not name.startswith("_")], [])

    def test_refused_with_type_error_each_in_a_process_of_its_own(self):
        # The calls are valid for constructed objects: only the object's state
        # makes the difference.
        self.assertEqual(self.outcomes("constructed", [list(OBJECT_USES.items())]),
                         dict.fromkeys(OBJECT_USES, "no error"))
        self.assertEqual(self.outcomes("unconstructed", [[use] for use in OBJECT_USES.items()]),
                         dict.fromkeys(OBJECT_USES, "TypeError"))


NAMED_CAPSULE = """
import datetime, zorvel_capi
graph = zorvel_capi.Graph()
try:
    graph.add_tensor([1 << 26], datetime.datetime_CAPI)
except TypeError as error:
    print(error, graph.get_tensors())
"""


class TensorDataTest(unittest.TestCase):
    def test_only_none_or_a_capsule(self):
        source = zorvel_capi.Tensor()
        source.set_shape([4])
        graph = zorvel_capi.Graph()
        for data in (source, zorvel_capi.Graph(), b"\0" * 16, bytearray(16), 0, 12345):
            with self.subTest(data=data), self.assertRaises(TypeError):
                graph.add_tensor([4], data)
        self.assertEqual(graph.get_tensors(), [])

        graph.add_tensor([2, 2], None)
        self.assertEqual(graph.get_tensors()[0].get_shape(), [2, 2])

    def test_a_named_capsule_is_another_modules_structure(self):
        result, = run_scripts([(NAMED_CAPSULE, [])])
        self.assertEqual((ending(result), result.stdout),
                         ("exit 0", "Graph.add_tensor: a named capsule is not a tensor buffer []\n"))


class EngineRefusalTest(unittest.TestCase):
    def test_engine_exceptions_arrive_as_the_matching_python_exceptions(self):
        graph = loaded(models.path("add"))
        node = graph.get_nodes()[0]
        refusals = [
            (ValueError, r"negative", lambda: zorvel_capi.Tensor().set_shape([2, -1])),
            (ValueError, r"32-bit", lambda: zorvel_capi.Tensor().set_shape([65536, 65536])),
            (IndexError, r"tensor index 3", lambda: graph.add_node(node, [0, 3], [2], {})),
        ]
        for error, message, call in refusals:
            with self.subTest(error=error.__name__), self.assertRaisesRegex(error, message):
                call()
        self.assertEqual(len(graph.get_nodes()), 1)

    def test_a_refused_run_raises_from_run(self):
        predictor, graph = prepared(models.path("add"))
        graph.get_tensors()[0].set_shape([7])
        with self.assertRaisesRegex(ValueError, r"^Add"):
            quietly(predictor.run)

    def test_out_of_range_graph_inputs_are_refused(self):
        graph = loaded(models.path("add"))
        graph.set_inputs([0, 9])
        with self.assertRaises(IndexError):
            zorvel_capi.Predictor(graph).get_input_tensors()


if __name__ == "__main__":
    unittest.main()
