"""Tensors, graphs and predictors as Python objects: buffers as capsules and
ownership shared with the engine."""

import gc
import unittest

import zorvel_capi
from support import ModelFiles, capsule_address, loaded, prepared, quietly


def setUpModule():
    global models
    models = ModelFiles()


def tearDownModule():
    models.close()


class TensorTest(unittest.TestCase):
    def test_a_new_tensor_is_empty(self):
        tensor = zorvel_capi.Tensor()
        self.assertEqual((tensor.get_shape(), tensor.get_size(), tensor.get_buffer(), tensor.get_data()),
                         ([], 0, None, []))

    def test_a_shaped_tensor_hands_out_its_buffer_as_a_bare_capsule(self):
        tensor = zorvel_capi.Tensor()
        tensor.set_shape([2, 3])
        capsule = tensor.get_buffer()
        self.assertEqual(type(capsule).__name__, "PyCapsule")
        self.assertIn("capsule object NULL", repr(capsule))
        self.assertEqual(capsule_address(capsule), capsule_address(tensor.get_buffer()))
        self.assertEqual((tensor.get_size(), len(tensor.get_data())), (6, 6))

    def test_setting_a_shape_again_gives_a_new_buffer(self):
        tensor = zorvel_capi.Tensor()
        tensor.set_shape([2, 3])
        old = capsule_address(tensor.get_buffer())
        tensor.set_shape([2, 3])
        self.assertNotEqual(capsule_address(tensor.get_buffer()), old)


    def test_a_zero_dimension_anywhere_gives_no_elements(self):
        tensor = zorvel_capi.Tensor()
        for shape in ([0, 65536, 65536], [65536, 0, 65536], [65536, 65536, 0]):
            with self.subTest(shape=shape):
                tensor.set_shape(shape)
                self.assertEqual((tensor.get_shape(), tensor.get_size(), tensor.get_data()), (shape, 0, []))
        with self.assertRaises(ValueError):
            tensor.set_shape([65536, 65536, 1])
        self.assertEqual(tensor.get_shape(), [65536, 65536, 0])


class AddTensorFromCapsuleTest(unittest.TestCase):
    def test_copies_the_values_behind_the_capsule(self):
        source = zorvel_capi.Tensor()
        source.set_shape([2, 3])
        source.set_data([1, 2, 3, 4, 5, 6])
        graph = zorvel_capi.Graph()
        graph.add_tensor([2, 3], source.get_buffer())
        graph.add_tensor([4], source.get_buffer())
        copy, prefix = graph.get_tensors()
        self.assertEqual(copy.get_data(), [1, 2, 3, 4, 5, 6])
        self.assertEqual(prefix.get_data(), [1, 2, 3, 4])
        source.set_data([0] * 6)
        self.assertEqual(copy.get_data(), [1, 2, 3, 4, 5, 6])


class SharedOwnershipTest(unittest.TestCase):
    def test_tensors_outlive_their_graph_and_predictor(self):
        predictor, graph = prepared(models.path("add"))
        first = graph.get_tensors()[0]
        inputs = predictor.get_input_tensors()
        outputs = predictor.get_output_tensors()
        inputs[0].set_data([1, 2, 3, 4, 5, 6])
        quietly(predictor.run)
        del predictor, graph
        gc.collect()
        self.assertIs(first, inputs[0])
        self.assertEqual(first.get_data(), [1, 2, 3, 4, 5, 6])
        self.assertEqual(outputs[0].get_data(), [1.5, 3.5, 1.0, 8.0, 5.25, -2.0])

    def test_graph_and_predictor_hand_out_the_same_tensors(self):
        predictor, graph = prepared(models.path("add"))
        self.assertIs(graph.get_tensors()[2], predictor.get_output_tensors()[0])
        graph.get_tensors()[0].set_data([0] * 6)
        predictor.get_input_tensors()[0].set_data([6, 5, 4, 3, 2, 1])
        self.assertEqual(graph.get_tensors()[0].get_data(), [6, 5, 4, 3, 2, 1])

    def test_a_node_added_again_is_the_same_node_bound_anew(self):
        graph = loaded(models.path("add"))
        node = graph.get_nodes()[0]
        tensors = graph.get_tensors()
        tensors[0].set_data([1, 1, 1, 1, 1, 1])
        graph.add_node(node, [1, 0], [0], {})
        self.assertEqual(len(graph.get_nodes()), 2)
        self.assertIs(graph.get_nodes()[1], node)
        self.assertIs(graph.get_nodes()[0], node)

        predictor = zorvel_capi.Predictor(graph)
        predictor.prepare()
        self.assertEqual(len(predictor.dump_all_outputs()), 2)
        tensors[2].set_data([0] * 6)
        quietly(predictor.run)
        # Both kernels share the node's one record, which now reads b + a into a.
        b = [0.5, 1.5, -2.0, 4.0, 0.25, -8.0]
        self.assertEqual(tensors[0].get_data(), [1 + 2 * x for x in b])
        self.assertEqual(tensors[2].get_data(), [0] * 6)


if __name__ == "__main__":
    unittest.main()
