/*
 * Computes a Gemm node, out = alpha x input x weight + bias, on row-major float matrices. run()
 * first uses check_gemm to refuse any record whose ranks, sizes or bias room do not fit. gemm_func
 * then has gemm_product form the full M x N product in a temporary vector, and adds the scale and
 * bias in a second pass. read_sizes and bias_case serve both the check and the compute, so both
 * see the same M, K, N and bias case.
 */
#include "kernel/gemm_compute.h"

#include <cstdint>
#include <string>
#include <vector>

#include "graph/register.h"
#include "kernel/kernel_checks.h"
#include "kernel/x86/gemm_tiling.h"
#include "utils/log.h"

namespace {

// m rows of the input, k the shared dimension, n output columns; transposed records whether
// transB[0] is nonzero.
struct GemmSizes {
  int m, k, n;
  bool transposed;
};

GemmSizes read_sizes(const std::vector<int>& input_shape, const std::vector<int>& weight_shape,
                     const std::vector<int>& transB) {
  const bool transposed = transB[0] != 0;
  // M and K always come from the input, and N is weight_shape[0] when transposed, otherwise
  // weight_shape[1]. For example, input [2, 3] with weight [4, 3] and transB 1 gives M=2, K=3,
  // N=4.
  return {input_shape[0], input_shape[1], transposed ? weight_shape[0] : weight_shape[1], transposed};
}

enum class BiasCase { NONE, ROW, FULL };

// The row case is tested before the full one: a square bias is read as rows.
BiasCase bias_case(const float* bias_buffer, const std::vector<int>& bias_shape, int m, int n) {
  // A null buffer or an empty shape means no bias.
  if (bias_buffer == nullptr || bias_shape.empty()) return BiasCase::NONE;
  // Only the first dimension is compared, so a bias of shape [N, anything] is read as one row.
  if (bias_shape[0] == n) return BiasCase::ROW;
  if (bias_shape.size() == 2 && bias_shape[0] == m && bias_shape[1] == n) return BiasCase::FULL;
  return BiasCase::NONE;
}

// Everything gemm_func relies on; refuses before anything is written.
void check_gemm(const Tensor& input, const Tensor& weight, const Tensor& bias, const Tensor& out,
                const std::vector<int>& alpha, const std::vector<int>& transB) {
  require_values(alpha, 1, "Gemm", "alpha");
  require_values(transB, 1, "Gemm", "transB");
  require_rank(input.get_shape(), 2, "Gemm", "input");
  // With transB set, rank 1 is enough, since read_sizes then reads only weight_shape[0]; otherwise
  // it reads both entries.
  require_rank(weight.get_shape(), transB[0] != 0 ? 1 : 2, "Gemm", "weight");
  const GemmSizes s = read_sizes(input.get_shape(), weight.get_shape(), transB);
  const int64_t input_count = checked_count({s.m, s.k}, "Gemm", "the input matrix");
  const int64_t weight_count = checked_count({s.k, s.n}, "Gemm", "the weight matrix");
  const int64_t out_count = checked_count({s.m, s.n}, "Gemm", "the output matrix");
  require_elements(input, input_count, "Gemm", "input");
  require_elements(weight, weight_count, "Gemm", "weight");
  require_elements(out, out_count, "Gemm", "output");
  // This is the same bias_case that gemm_func uses, so room is checked for exactly the elements it
  // reads: N for a row bias, M x N for a full one.
  switch (bias_case(float_buffer(bias), bias.get_shape(), s.m, s.n)) {
    case BiasCase::ROW:
      require_elements(bias, s.n, "Gemm", "bias");
      break;
    case BiasCase::FULL:
      require_elements(bias, out_count, "Gemm", "bias");
      break;
    case BiasCase::NONE:
      break;
  }
}

}  // namespace

void gemm_func(float* input_buffer, float* weight_buffer, float* bias_buffer, float* out_buffer,
               std::vector<int> input_shape, std::vector<int> weight_shape, std::vector<int> bias_shape,
               std::vector<int> alpha, std::vector<int> transB) {
  const GemmSizes s = read_sizes(input_shape, weight_shape, transB);
  // No output element: K may still be huge, so nothing is packed or summed.
  if (s.m == 0 || s.n == 0) return;
  const float alpha_val = static_cast<float>(alpha[0]);
  // The product is written to this temporary first, so an output sharing memory with an input is
  // written only after the whole product exists.
  std::vector<float> temp_result(static_cast<size_t>(s.m) * s.n, 0.0f);
  gemm_product(s.m, s.n, s.k, s.transposed, input_buffer, weight_buffer, temp_result.data());

  // One element at a time in row-major order, so an output that is also the
  // bias is read and written exactly as the plain loop does.
  const BiasCase bias = bias_case(bias_buffer, bias_shape, s.m, s.n);
  for (int i = 0; i < s.m; ++i) {
    for (int j = 0; j < s.n; ++j) {
      // Fits an int because check_gemm limited M x N to 32 bits.
      const int index = i * s.n + j;
      float value = alpha_val * temp_result[index];
      if (bias == BiasCase::ROW) {
        value = value + bias_buffer[j];
      } else if (bias == BiasCase::FULL) {
        value = value + bias_buffer[index];
      }
      out_buffer[index] = value;
    }
  }
}

void GemmCompute::run() {
  LOG(INFO) << "kernel run start";
  const auto start_time = RunClock::now();
  GemmParams* params = get_params();
  require_record(params, "Gemm");
  auto input = params->input1;
  auto weight = params->input2;
  auto bias = params->input3;
  auto out = params->output;
  const Tensor& input_tensor = require_tensor(input, "Gemm", "input");
  const Tensor& weight_tensor = require_tensor(weight, "Gemm", "weight");
  const Tensor& bias_tensor = require_tensor(bias, "Gemm", "bias");
  const Tensor& out_tensor = require_tensor(out, "Gemm", "output");
  std::vector<int> alpha = params->alpha;
  std::vector<int> transB = params->transB;
  check_gemm(input_tensor, weight_tensor, bias_tensor, out_tensor, alpha, transB);
  std::vector<int> input_shape = input_tensor.get_shape();
  std::vector<int> weight_shape = weight_tensor.get_shape();
  std::vector<int> bias_shape = bias_tensor.get_shape();
  float* input_buffer = float_buffer(input_tensor);
  float* weight_buffer = float_buffer(weight_tensor);
  float* bias_buffer = float_buffer(bias_tensor);
  float* out_buffer = float_buffer(out_tensor);
  gemm_func(input_buffer, weight_buffer, bias_buffer, out_buffer, input_shape, weight_shape, bias_shape, alpha, transB);
  const auto end_time = RunClock::now();
  LOG(INFO) << "Elapsed time: " << seconds_between(start_time, end_time) << " seconds";
  LOG(INFO) << "kernel run end";
}

REGISTER_KERNEL(GEMM, GemmCompute)
