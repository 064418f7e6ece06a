#pragma once

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class UnsqueezeCompute : public OperatorKernel<UnsqueezeParams> {
 public:
  UnsqueezeCompute() = default;
  void run() override;
};
