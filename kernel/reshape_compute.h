#pragma once

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class ReshapeCompute : public OperatorKernel<ReshapeParams> {
 public:
  ReshapeCompute() = default;
  void run() override;
};
