#pragma once

#include <vector>

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class ConvCompute : public OperatorKernel<ConvParams> {
 public:
  ConvCompute() = default;
  // Refuses a missing record or one that breaks the convolution's limits
  // (std::invalid_argument) before anything is written.
  void run() override;
};

// Two-dimensional convolution, NCHW. Each output element is the bias of its
// channel followed by its products added one at a time in the order input
// channel, kernel row, kernel column, every product and sum rounded to
// float; terms on the padding add 0 x weight. Pads are [left, right, top,
// bottom]; dilations, kernel_shape and strides are [height, width]. The
// output's channels, height and width come from out_shape, the number of
// images from input_shape. The arguments must satisfy the limits that run()
// checks. out_buffer may be the same buffer as an input: every input is
// read as it was when the call began.
void conv_func(float* input_buffer, float* weight_buffer, float* bias_buffer, float* out_buffer,
               std::vector<int> dilations, std::vector<int> group, std::vector<int> kernel_shape, std::vector<int> pads,
               std::vector<int> strides, std::vector<int> input_shape, std::vector<int> out_shape);
