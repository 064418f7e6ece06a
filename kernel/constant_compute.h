#pragma once

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class ConstantCompute : public OperatorKernel<ConstantParams> {
 public:
  ConstantCompute() = default;
  void run() override;
};
