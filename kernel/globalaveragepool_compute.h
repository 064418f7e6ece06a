#pragma once

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class GlobalaveragepoolCompute : public OperatorKernel<GlobalaveragepoolParams> {
 public:
  GlobalaveragepoolCompute() = default;
  void run() override;
};
