#pragma once

#include <vector>

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class ConstantCompute : public OperatorKernel<ConstantParams> {
 public:
  ConstantCompute() = default;
  void run() override;
};

// Fills `size` values with value[0] as float32; further entries are ignored.
void constant_func(float* out_buffer, std::vector<int> value, int size);
