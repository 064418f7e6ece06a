#pragma once

#include <vector>

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class GlobalaveragepoolCompute : public OperatorKernel<GlobalaveragepoolParams> {
 public:
  GlobalaveragepoolCompute() = default;
  void run() override;
};

// The mean of every (n, c) plane of an NCHW input (the first four entries of
// input_shape), packed in (n, c) order. Each plane is summed in float32 in
// row-major order, element + sum, then divided by height x width: an empty
// plane gives 0/0, NaN.
void globalaveragepool_func(float* input_buffer, float* out_buffer, std::vector<int> input_shape);
