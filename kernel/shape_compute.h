#pragma once

#include <vector>

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class ShapeCompute : public OperatorKernel<ShapeParams> {
 public:
  ShapeCompute() = default;
  void run() override;
};

// Writes the first out_shape[0] dimensions of input_shape as floats: the
// output's declared length, not the input's rank, says how many.
void shape_func(float* out_buffer, std::vector<int> input_shape, std::vector<int> out_shape);
