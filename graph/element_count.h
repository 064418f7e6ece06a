#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

// The element count of a shape as tensors, the model loader and the kernels
// all take it: 1 for no dimensions, 0 when any dimension is 0 (whatever the
// others are), otherwise the product of the dimensions, which must fit a
// 32-bit signed int. So only a shape without zeros can be too large, and where
// its zero stands does not matter.
struct ElementCount {
  enum Fault { NONE, NEGATIVE_DIMENSION, BEYOND_INT32 };
  Fault fault = NONE;
  int64_t count = 0;     // when fault is NONE
  size_t dimension = 0;  // the first negative dimension, when NEGATIVE_DIMENSION
};

// `dims`: any sequence of ints that a range-for can walk (a std::vector<int>,
// a FlatBuffers vector).
template <typename Dims>
ElementCount count_elements(const Dims& dims) {
  ElementCount result;
  bool has_zero = false;
  size_t position = 0;
  for (const auto dim : dims) {
    if (dim < 0) {
      result.fault = ElementCount::NEGATIVE_DIMENSION;
      result.dimension = position;
      return result;
    }
    has_zero = has_zero || dim == 0;
    ++position;
  }
  if (has_zero) return result;
  int64_t count = 1;
  for (const auto dim : dims) {
    count *= dim;  // both factors below 2^31: no 64-bit overflow
    if (count > std::numeric_limits<int32_t>::max()) {
      result.fault = ElementCount::BEYOND_INT32;
      return result;
    }
  }
  result.count = count;
  return result;
}
