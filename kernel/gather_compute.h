#pragma once

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class GatherCompute : public OperatorKernel<GatherParams> {
 public:
  GatherCompute() = default;
  void run() override;
};
