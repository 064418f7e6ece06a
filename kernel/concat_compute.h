#pragma once

#include <memory>
#include <vector>

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class ConcatCompute : public OperatorKernel<ConcatParams> {
 public:
  ConcatCompute() = default;
  void run() override;
};

// Writes, block after block, the first N values of every input in list order,
// N being the first input's element count; the axis takes no part, so for
// inputs of equal shape this joins along the first dimension.
void concat_func(std::vector<std::shared_ptr<Tensor>> inputs, float* out_buffer);
