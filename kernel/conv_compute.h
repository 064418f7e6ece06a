#pragma once

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class ConvCompute : public OperatorKernel<ConvParams> {
 public:
  ConvCompute() = default;
  void run() override;
};
