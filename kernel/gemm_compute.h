#pragma once

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class GemmCompute : public OperatorKernel<GemmParams> {
 public:
  GemmCompute() = default;
  void run() override;
};
