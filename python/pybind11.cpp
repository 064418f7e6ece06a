// The Python module zorvel_capi. The only source that includes graph/use_op.h
// and graph/use_kernel.h: their touch calls keep every operator and kernel
// source, with its registrar, in the module.
#include "graph/use_op.h"

#include "graph/use_kernel.h"

#include "python/interpreter_symbols.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <vector>

#include "graph/graph.h"
#include "graph/node.h"
#include "graph/tensor.h"
#include "graph/type.h"
#include "parser/parser.h"
#include "python/async_run.h"
#include "runtime/predictor.h"

namespace py = pybind11;

// pybind11 hands a method None as a null `self` unless the method carries an
// argument record for `self`; this annotation adds that record, refusing None
// with TypeError like any other argument that does not convert.
struct self_not_none {};

namespace pybind11 {
namespace detail {
template <>
struct process_attribute<self_not_none> : process_attribute_default<self_not_none> {
  static void init(const self_not_none&, function_record* record) {
    append_self_arg_if_needed(record);
  }
};
}  // namespace detail
}  // namespace pybind11

namespace {

// An argument that must be an object of its class: None is refused before the
// engine could see an empty pointer.
py::arg object_arg() { return py::arg().none(false); }

// Only None or a capsule: any other object, even one of this module's classes,
// is refused instead of being read as tensor data.
void add_tensor(Graph& graph, const std::vector<int>& shape, std::optional<py::capsule> data) {
  graph.add_tensor(shape, data ? data->get_pointer() : nullptr);
}

void prepare(Predictor& predictor) {
  zorvel_python::refuse_while_running(predictor);
  predictor.prepare();
}

void run(Predictor& predictor) {
  zorvel_python::refuse_while_running(predictor);
  predictor.run();
}

void bind_function(py::module_& m) {
  m.def("load_model", &load_model, py::arg(), object_arg());
}

void bind_enum(py::module_& m) {
  py::enum_<Op>(m, "Op").value("ADD", ADD).export_values();
}

void bind_class(py::module_& m) {
  py::class_<Tensor, std::shared_ptr<Tensor>>(m, "Tensor")
      .def(py::init<>())
      .def("set_shape", &Tensor::set_shape, self_not_none())
      .def("get_shape", &Tensor::get_shape, self_not_none())
      .def("get_size", &Tensor::get_size, self_not_none())
      .def("get_buffer", &Tensor::get_buffer, self_not_none())
      .def("set_data", &Tensor::set_data, self_not_none())
      .def("get_data", &Tensor::get_data, self_not_none());

  py::class_<Node, std::shared_ptr<Node>>(m, "Node");

  py::class_<Graph, std::shared_ptr<Graph>>(m, "Graph")
      .def(py::init<>())
      .def("add_node", &Graph::add_node, object_arg(), py::arg(), py::arg(), py::arg())
      .def("get_nodes", &Graph::get_nodes, self_not_none())
      .def("add_tensor", &add_tensor, self_not_none())
      .def("get_tensors", &Graph::get_tensors, self_not_none())
      .def("set_inputs", &Graph::set_inputs, self_not_none())
      .def("get_inputs", &Graph::get_inputs, self_not_none())
      .def("set_outputs", &Graph::set_outputs, self_not_none())
      .def("get_outputs", &Graph::get_outputs, self_not_none());

  py::class_<Predictor> predictor(m, "Predictor");
  py::class_<zorvel_python::RunFuture>(predictor, "RunFuture")
      .def("wait", &zorvel_python::RunFuture::wait, self_not_none())
      .def("done", &zorvel_python::RunFuture::done, self_not_none());
  predictor.def(py::init<std::shared_ptr<Graph>>(), object_arg())
      .def("prepare", &prepare, self_not_none())
      .def("run", &run, self_not_none())
      .def("async_run_future", &zorvel_python::start_future_run, self_not_none())
      .def("async_run_callback", &zorvel_python::start_callback_run, self_not_none())
      .def("get_input_tensors", &Predictor::get_input_tensors, self_not_none())
      .def("get_output_tensors", &Predictor::get_output_tensors, self_not_none())
      .def("dump_all_outputs", &Predictor::dump_all_outputs, self_not_none());
}

}  // namespace

PYBIND11_MODULE(zorvel_capi, m) {
  bind_function(m);
  bind_enum(m);
  bind_class(m);
}
