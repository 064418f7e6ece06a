#pragma once

#include <vector>

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class GatherCompute : public OperatorKernel<GatherParams> {
 public:
  GatherCompute() = default;
  void run() override;
};

// Picks, along axis[0] of the data, the slices named by the indices (float
// values truncated toward zero). Writes out_buffer in row-major order of the
// shape rebuilt from data_shape and indices_shape (an empty indices_shape is
// one index); the out_shape handed in is discarded. A rebuilt shape with a 0
// reads and writes nothing. Nothing is checked here: the kernel checks the
// axis, every index and the output's room first.
void gather_func(float* data_buffer, float* indices_buffer, float* out_buffer, std::vector<int> axis,
                 std::vector<int> indices_shape, std::vector<int> data_shape, std::vector<int> out_shape);

// Row-major strides of `shape`, in 32-bit arithmetic: [2, 3, 4] -> [12, 4, 1].
std::vector<int> compute_strides(const std::vector<int>& shape);

// The sum of idx[i] * strides[i] over the positions of idx; strides is at
// least as long as idx.
int get_flat_index(const std::vector<int>& idx, const std::vector<int>& strides);
