#pragma once

#include <cstdint>
#include <utility>
#include <vector>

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

// The same sum over 0..size, one stretch of add_stretches per hardware thread.
// A stretch whose thread cannot be started is added on the calling thread.
// Not used by the kernel, which runs on one thread.
void add_func_multi_threads(float* x_buffer, float* y_buffer, float* out_buffer, int size);

// The [start, end) stretches of 0..size for num_threads threads: equal chunks
// of size / num_threads, the last one taking the remainder. A platform that
// reports no thread count (0) counts as one thread.
std::vector<std::pair<int, int>> add_stretches(int size, uint64_t num_threads);
