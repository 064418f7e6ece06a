#pragma once

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class UnsqueezeCompute : public OperatorKernel<UnsqueezeParams> {
 public:
  UnsqueezeCompute() = default;
  void run() override;
};

// Copies `size` values (the output's element count); the output keeps its
// declared shape.
void unsqueeze_func(float* data_buffer, float* out_buffer, int size);
