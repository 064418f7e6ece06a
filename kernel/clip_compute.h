#pragma once

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class ClipCompute : public OperatorKernel<ClipParams> {
 public:
  ClipCompute() = default;
  void run() override;
};
