#pragma once

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class AddCompute : public OperatorKernel<AddParams> {
 public:
  AddCompute() = default;
  void run() override;
};

// out[i] = x[i] + y[i] for start <= i < end, in ascending order. Each element is
// read before the same output element is written, so out may alias x or y.
void add_func(float* x_buffer, float* y_buffer, float* out_buffer, int start, int end);

// The same sum over 0..size split into one stretch per hardware thread (the
// last takes the remainder). Not used by the kernel, which runs on one thread.
void add_func_multi_threads(float* x_buffer, float* y_buffer, float* out_buffer, int size);
