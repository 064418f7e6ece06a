// The Python module zorvel_capi. The only source that includes graph/use_op.h
// and graph/use_kernel.h: their touch calls keep every operator and kernel
// source, with its registrar, in the module.
#include "graph/use_op.h"

#include "graph/use_kernel.h"

#include "python/object_casters.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/node.h"
#include "graph/tensor.h"
#include "graph/type.h"
#include "parser/parser.h"
#include "python/async_run.h"
#include "python/file_path.h"
#include "python/interpreter_exit.h"
#include "python/runs_under_way.h"
#include "runtime/predictor.h"

namespace py = pybind11;

namespace {

// The path reaches std::ifstream as a C string, which would end at a null byte and open a
// different file, so such a path is refused first. graph cannot be null here, because its caster
// refuses None. The graph is then refused if a run under way uses it, since a load appends to it.
void load_model_into(zorvel_python::FilePath path, std::shared_ptr<Graph> graph) {
  if (path.bytes.find('\0') != std::string::npos) throw py::value_error("load_model: embedded null byte in the path");
  zorvel_python::refuse_graph_in_use(*graph);
  load_model(path.bytes, std::move(graph));
}

// A Tensor method that first refuses a tensor in use by a run under way.
template <typename Result, typename... Args>
auto unless_in_use(Result (Tensor::*method)(Args...)) {
  // The lambda's first parameter makes the tensor Python's self. The check runs on every call, so
  // a method on a tensor that a run reads or writes raises RuntimeError instead of touching it
  // during the run.
  return [method](Tensor& tensor, Args... args) -> Result {
    zorvel_python::refuse_tensor_in_use(tensor);
    return (tensor.*method)(std::forward<Args>(args)...);
  };
}

// A pointer to a const member function does not match the first overload, so const methods need
// this one.
template <typename Result, typename... Args>
auto unless_in_use(Result (Tensor::*method)(Args...) const) {
  return [method](const Tensor& tensor, Args... args) -> Result {
    zorvel_python::refuse_tensor_in_use(tensor);
    return (tensor.*method)(std::forward<Args>(args)...);
  };
}

// Only None or an unnamed capsule, such as get_buffer gives: any other object,
// even one of this module's classes, is refused instead of being read as
// tensor data, and so is a named capsule, which carries another module's
// structure.
void add_tensor(Graph& graph, const std::vector<int>& shape, std::optional<py::capsule> data) {
  // Stays null when data is None, so the graph gets a tensor with no data given.
  const void* address = nullptr;
  if (data) {
    // PyCapsule_GetPointer with a null name succeeds only for an unnamed capsule, so a named one
    // is refused here with a clearer message.
    if (PyCapsule_GetName(data->ptr()) != nullptr) {
      throw py::type_error("Graph.add_tensor: a named capsule is not a tensor buffer");
    }
    address = PyCapsule_GetPointer(data->ptr(), nullptr);
    // A capsule pointing into any byte of a buffer that a running run uses is refused, not only
    // one at its start.
    zorvel_python::refuse_buffer_in_use(address);
  }
  graph.add_tensor(shape, address);
}

void add_node(Graph& graph, const std::shared_ptr<Node>& node, const std::vector<int>& inputs,
              const std::vector<int>& outputs, AttributeMap& attrs) {
  // Refused when a run uses either the graph or the node being added.
  zorvel_python::refuse_graph_in_use(graph, node.get());
  graph.add_node(node, inputs, outputs, attrs);
}

void prepare(Predictor& predictor) {
  // prepare and run are refused just as a new asynchronous run would be, so a blocking run never
  // works on the same graph, nodes or tensors as one under way.
  zorvel_python::refuse_while_in_use(predictor);
  predictor.prepare();
}

void run(Predictor& predictor) {
  zorvel_python::refuse_while_in_use(predictor);
  predictor.run();
}

void bind_function(py::module_& m) {
  m.def("load_model", &load_model_into);
}

void bind_enum(py::module_& m) {
  // export_values also puts ADD on the module itself, next to Op.ADD.
  py::enum_<Op>(m, "Op").value("ADD", ADD).export_values();
}

void bind_class(py::module_& m) {
  py::class_<Tensor, std::shared_ptr<Tensor>>(m, "Tensor")
      .def(py::init<>())
      .def("set_shape", unless_in_use(&Tensor::set_shape))
      .def("get_shape", unless_in_use(&Tensor::get_shape))
      .def("get_size", unless_in_use(&Tensor::get_size))
      .def("get_buffer", unless_in_use(&Tensor::get_buffer))
      .def("set_data", unless_in_use(&Tensor::set_data))
      .def("get_data", unless_in_use(&Tensor::get_data));

  // No constructor is bound, so calling Node() from Python raises TypeError.
  py::class_<Node, std::shared_ptr<Node>>(m, "Node");

  py::class_<Graph, std::shared_ptr<Graph>>(m, "Graph")
      .def(py::init<>())
      .def("add_node", &add_node)
      .def("get_nodes", &Graph::get_nodes)
      .def("add_tensor", &add_tensor)
      .def("get_tensors", &Graph::get_tensors)
      .def("set_inputs", &Graph::set_inputs)
      .def("get_inputs", &Graph::get_inputs)
      .def("set_outputs", &Graph::set_outputs)
      .def("get_outputs", &Graph::get_outputs);

  py::class_<Predictor> predictor(m, "Predictor");
  // Registered in Predictor's scope as Predictor.RunFuture, before async_run_future is defined, so
  // that method's signature can name it. The type setup lets the garbage collector see the
  // predictor each future holds.
  py::class_<zorvel_python::RunFuture>(predictor, "RunFuture",
                                      py::custom_type_setup(&zorvel_python::RunFuture::collect_with_predictor))
      .def("wait", &zorvel_python::RunFuture::wait)
      .def("done", &zorvel_python::RunFuture::done);
  predictor.def(py::init<std::shared_ptr<Graph>>())
      .def("prepare", &prepare)
      .def("run", &run)
      .def("async_run_future", &zorvel_python::start_future_run)
      .def("async_run_callback", &zorvel_python::start_callback_run)
      .def("get_input_tensors", &Predictor::get_input_tensors)
      .def("get_output_tensors", &Predictor::get_output_tensors)
      .def("dump_all_outputs", &Predictor::dump_all_outputs);
}

}  // namespace

PYBIND11_MODULE(zorvel_capi, m) {
  // The exit hooks are registered before any binding exists, so no callback run can start without
  // them.
  zorvel_python::watch_interpreter_exit();
  bind_function(m);
  bind_enum(m);
  bind_class(m);
}
