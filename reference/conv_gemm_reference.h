#pragma once

#include <vector>

// The convolution and gemm workers written straight from their algorithms:
// plain loops, one product and one addition at a time. The oracles that the
// kernels must match bit for bit on every instruction-set path.
namespace zorvel_reference {

// Pads the input into a zeroed scratch array, then for each output element
// (n, group, channel, row, column) adds bias, then products in the order
// input channel, kernel row, kernel column. Where NaNs meet, a product keeps
// the input's and a sum the product's.
void conv_reference(const float* input_buffer, const float* weight_buffer, const float* bias_buffer, float* out_buffer,
                    std::vector<int> dilations, std::vector<int> group, std::vector<int> kernel_shape,
                    std::vector<int> pads, std::vector<int> strides, std::vector<int> input_shape,
                    std::vector<int> out_shape);

// Product pass into a zeroed M x N array (sums from 0.0 in increasing k),
// then alpha x product plus the bias's row or full case.
void gemm_reference(const float* input_buffer, const float* weight_buffer, const float* bias_buffer, float* out_buffer,
                    std::vector<int> input_shape, std::vector<int> weight_shape, std::vector<int> bias_shape,
                    std::vector<int> alpha, std::vector<int> transB);

}  // namespace zorvel_reference
