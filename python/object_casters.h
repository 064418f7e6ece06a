#pragma once

// pybind11 would hand the engine None as a null pointer, and an object whose
// constructor never ran (made with Tensor.__new__(Tensor)) as freshly
// allocated, unconstructed memory. The casters below refuse both, as self and
// as an argument, with TypeError: None like any argument that does not
// convert, an unconstructed object with an exception of its own, since
// pybind11's message for arguments that do not convert holds their repr,
// and the repr of an unconstructed Op would fail on itself again, without
// end. Every source of the module includes this header before it uses one of
// these classes, so that all of them see the same casters.
#include "python/interpreter_symbols.h"

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "graph/graph.h"
#include "graph/node.h"
#include "graph/tensor.h"
#include "graph/type.h"
#include "runtime/predictor.h"

namespace zorvel_python {

class RunFuture;

// The T that an instance of T's Python class holds; null when its holder was
// never constructed. `src` must be an instance of that class.
template <typename T>
T* constructed_instance(pybind11::handle src) {
  namespace detail = pybind11::detail;
  auto* instance = reinterpret_cast<detail::instance*>(src.ptr());
  detail::value_and_holder value = instance->get_value_and_holder(detail::get_type_info(typeid(T)), false);
  if (!value || !value.holder_constructed()) return nullptr;
  return value.template value_ptr<T>();
}

// False for None; throws pybind11::type_error for an instance of T whose
// holder was never constructed; true for anything else, which the regular
// caster then takes or refuses.
template <typename T>
bool may_load(pybind11::handle src) {
  namespace detail = pybind11::detail;
  if (src.is_none()) return false;
  const detail::type_info* type = detail::get_type_info(typeid(T));
  if (type == nullptr || !PyObject_TypeCheck(src.ptr(), type->type)) return true;
  if (constructed_instance<T>(src) == nullptr) {
    throw pybind11::type_error(std::string(type->type->tp_name) + ": the object was made without its constructor");
  }
  return true;
}

// For T&, T* and T by value.
template <typename T>
class ConstructedObjectCaster : public pybind11::detail::type_caster_base<T> {
 public:
  bool load(pybind11::handle src, bool convert) {
    return may_load<T>(src) && pybind11::detail::type_caster_base<T>::load(src, convert);
  }
};

// For std::shared_ptr<T>.
template <typename T>
class ConstructedHolderCaster : public pybind11::detail::copyable_holder_caster<T, std::shared_ptr<T>> {
 public:
  bool load(pybind11::handle src, bool convert) {
    return may_load<T>(src) &&
           pybind11::detail::copyable_holder_caster<T, std::shared_ptr<T>>::load(src, convert);
  }
};

}  // namespace zorvel_python

namespace pybind11 {
namespace detail {
template <> class type_caster<Op> : public zorvel_python::ConstructedObjectCaster<Op> {};
template <> class type_caster<Tensor> : public zorvel_python::ConstructedObjectCaster<Tensor> {};
template <> class type_caster<Node> : public zorvel_python::ConstructedObjectCaster<Node> {};
template <> class type_caster<Graph> : public zorvel_python::ConstructedObjectCaster<Graph> {};
template <> class type_caster<Predictor> : public zorvel_python::ConstructedObjectCaster<Predictor> {};
template <>
class type_caster<zorvel_python::RunFuture> : public zorvel_python::ConstructedObjectCaster<zorvel_python::RunFuture> {};
template <>
class type_caster<std::shared_ptr<Tensor>> : public zorvel_python::ConstructedHolderCaster<Tensor> {};
template <>
class type_caster<std::shared_ptr<Node>> : public zorvel_python::ConstructedHolderCaster<Node> {};
template <>
class type_caster<std::shared_ptr<Graph>> : public zorvel_python::ConstructedHolderCaster<Graph> {};
}  // namespace detail
}  // namespace pybind11
