#pragma once

#include <vector>

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class ClipCompute : public OperatorKernel<ClipParams> {
 public:
  ClipCompute() = default;
  void run() override;
};

// Limits `size` values to max[0] and min[0] (as float32), testing the upper
// bound first: with min above max every value not above max becomes min. NaN
// and values on a bound are copied bit for bit. out_buffer may be
// input_buffer.
void clip_func(float* input_buffer, float* out_buffer, std::vector<int> max, std::vector<int> min, int size);
