#pragma once

#include <vector>

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class GemmCompute : public OperatorKernel<GemmParams> {
 public:
  GemmCompute() = default;
  // Refuses a missing record or one that breaks the gemm's limits
  // (std::invalid_argument) before anything is written.
  void run() override;
};

// out = alpha x (input x weight, or input x weight transposed when transB[0]
// is not 0) + bias, row-major, M x N. Each product sum starts from 0.0 and
// adds its rounded products in increasing k; the whole product is formed
// before any output is written. The bias is added unscaled: one row of N
// values to every row when bias_shape[0] is N, element by element when
// bias_shape is exactly [M, N], otherwise (or for a null bias or an empty
// bias_shape) not at all. The arguments must satisfy the limits that run()
// checks.
void gemm_func(float* input_buffer, float* weight_buffer, float* bias_buffer, float* out_buffer,
               std::vector<int> input_shape, std::vector<int> weight_shape, std::vector<int> bias_shape,
               std::vector<int> alpha, std::vector<int> transB);
