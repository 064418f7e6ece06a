#pragma once

// A file name from Python, taken as Python's open() takes it: a str encoded
// with the file-system encoding and its error handler (os.fsencode), so that
// a name that was decoded from undecodable bytes (os.fsdecode) reaches the
// same file; bytes and bytearray byte for byte. Anything else does not
// convert (TypeError); a str that the encoding cannot carry raises its
// UnicodeEncodeError, as open() does.
#include "python/interpreter_symbols.h"

#include <pybind11/pybind11.h>

#include <string>

namespace zorvel_python {

struct FilePath {
  std::string bytes;
};

}  // namespace zorvel_python

namespace pybind11 {
namespace detail {

template <>
struct type_caster<zorvel_python::FilePath> {
  PYBIND11_TYPE_CASTER(zorvel_python::FilePath, const_name("str"));

  bool load(handle src, bool) {
    PyObject* source = src.ptr();
    if (PyUnicode_Check(source)) {
      auto encoded = reinterpret_steal<object>(PyUnicode_EncodeFSDefault(source));
      if (!encoded) throw error_already_set();
      value.bytes.assign(PyBytes_AS_STRING(encoded.ptr()), static_cast<size_t>(PyBytes_GET_SIZE(encoded.ptr())));
      return true;
    }
    if (PyBytes_Check(source)) {
      value.bytes.assign(PyBytes_AS_STRING(source), static_cast<size_t>(PyBytes_GET_SIZE(source)));
      return true;
    }
    if (PyByteArray_Check(source)) {
      value.bytes.assign(PyByteArray_AS_STRING(source), static_cast<size_t>(PyByteArray_GET_SIZE(source)));
      return true;
    }
    return false;
  }
};

}  // namespace detail
}  // namespace pybind11
