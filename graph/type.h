#pragma once

#include <cstdint>

// Operator types. The model file stores the same values in one signed byte.
enum Op : int32_t {
  ADD = 0,
  CONV = 1,
  CLIP = 2,
  SHAPE = 3,
  GATHER = 4,
  UNSQUEEZE = 5,
  CONCAT = 6,
  GLOBALAVERAGEPOOL = 7,
  RESHAPE = 8,
  GEMM = 9,
  CONSTANT = 10,
};
