#pragma once

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class ConcatCompute : public OperatorKernel<ConcatParams> {
 public:
  ConcatCompute() = default;
  void run() override;
};
