#pragma once

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class ShapeCompute : public OperatorKernel<ShapeParams> {
 public:
  ShapeCompute() = default;
  void run() override;
};
