/*
 * Computes convolution and gemm in a fixed order, as oracles for the kernels' results.
 * conv_reference copies the input into a zero-padded scratch array. It then builds each output
 * element from its bias through one group's products, and every multiply and add goes through two
 * helpers that fix which NaN survives. gemm_reference sums plain products into a scratch matrix,
 * then scales by alpha and adds the bias in a second pass.
 */
#include "reference/conv_gemm_reference.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zorvel_reference {

namespace {

// Sets the IEEE 754 quiet bit, the top mantissa bit, as x86 arithmetic does to a NaN it passes on;
// an already quiet NaN comes back unchanged.
float quieted(float nan) {
  uint32_t bits;
  std::memcpy(&bits, &nan, sizeof bits);
  bits |= 0x00400000u;
  std::memcpy(&nan, &bits, sizeof bits);
  return nan;
}

// Where a NaN meets another value, x86 returns the NaN, and where two NaNs
// meet, the first operand's, quieted. The convolution computes input x
// weight + sum, the input first in each product and the product first in
// each sum; written out here so that the compiler's choice of operand order
// cannot change the oracle's NaNs.
float input_times_weight(float input, float weight) {
  if (std::isnan(input)) return quieted(input);
  if (std::isnan(weight)) return quieted(weight);
  return input * weight;
}

float product_plus_sum(float product, float sum) {
  if (std::isnan(product)) return quieted(product);
  if (std::isnan(sum)) return quieted(sum);
  return product + sum;
}

}  // namespace

void conv_reference(const float* input_buffer, const float* weight_buffer, const float* bias_buffer, float* out_buffer,
                    std::vector<int> dilations, std::vector<int> group, std::vector<int> kernel_shape,
                    std::vector<int> pads, std::vector<int> strides, std::vector<int> input_shape,
                    std::vector<int> out_shape) {
  const int batch_size = input_shape[0];
  const int in_channels = input_shape[1];
  const int input_height = input_shape[2];
  const int input_width = input_shape[3];
  const int out_channels = out_shape[1];
  const int output_height = out_shape[2];
  const int output_width = out_shape[3];
  const int dilation_h = dilations[0];
  const int dilation_w = dilations[1];
  const int groups = group[0];
  // Channels split evenly into groups: with 4 input channels, 8 output channels and 2 groups,
  // output channel 5 lies in group 1 and reads input channels 2 and 3.
  const int in_group_size = in_channels / groups;
  const int out_group_size = out_channels / groups;
  const int kernel_height = kernel_shape[0];
  const int kernel_width = kernel_shape[1];
  // Pads are read in the order left, right, up, down.
  const int padding_left = pads[0];
  const int padding_right = pads[1];
  const int padding_up = pads[2];
  const int padding_down = pads[3];
  const int stride_height = strides[0];
  const int stride_width = strides[1];
  const int padded_height = input_height + padding_up + padding_down;
  const int padded_width = input_width + padding_left + padding_right;

  // The zeros left in the scratch array are the padding: a 4 x 4 plane with one pixel of padding
  // on every side becomes 6 x 6, holding the input at rows and columns 1 to 4.
  std::vector<float> padded_input(batch_size * in_channels * padded_height * padded_width, 0.0f);
  for (int n = 0; n < batch_size; ++n) {
    for (int c = 0; c < in_channels; ++c) {
      for (int h = 0; h < input_height; ++h) {
        for (int w = 0; w < input_width; ++w) {
          const int padded_h_pos = h + padding_up;
          const int padded_w_pos = w + padding_left;
          const int src_idx = ((n * in_channels + c) * input_height + h) * input_width + w;
          const int dst_idx = ((n * in_channels + c) * padded_height + padded_h_pos) * padded_width + padded_w_pos;
          padded_input[dst_idx] = input_buffer[src_idx];
        }
      }
    }
  }

  for (int n = 0; n < batch_size; ++n) {
    for (int g = 0; g < groups; ++g) {
      for (int oc = 0; oc < out_group_size; ++oc) {
        const int out_c = g * out_group_size + oc;
        for (int oh = 0; oh < output_height; ++oh) {
          for (int ow = 0; ow < output_width; ++ow) {
            // Starting from the bias fixes the addition order that the kernels must follow to
            // match bit for bit.
            float sum = bias_buffer[out_c];
            for (int ic = 0; ic < in_group_size; ++ic) {
              const int in_c = g * in_group_size + ic;
              for (int kh = 0; kh < kernel_height; ++kh) {
                for (int kw = 0; kw < kernel_width; ++kw) {
                  // Positions are in padded coordinates, and out_shape must fit inside the padded
                  // plane because nothing bounds them; with stride 1 and dilation 2, oh 1 and kh 2
                  // read padded row 5.
                  const int in_h_pos = oh * stride_height + kh * dilation_h;
                  const int in_w_pos = ow * stride_width + kw * dilation_w;
                  const int input_idx = ((n * in_channels + in_c) * padded_height + in_h_pos) * padded_width + in_w_pos;
                  // Weights are laid out as [out_channels, in_group_size, kernel_height,
                  // kernel_width].
                  const int weight_idx = ((out_c * in_group_size + ic) * kernel_height + kh) * kernel_width + kw;
                  const float product = input_times_weight(padded_input[input_idx], weight_buffer[weight_idx]);
                  sum = product_plus_sum(product, sum);
                }
              }
            }
            const int out_idx = ((n * out_channels + out_c) * output_height + oh) * output_width + ow;
            out_buffer[out_idx] = sum;
          }
        }
      }
    }
  }
}

void gemm_reference(const float* input_buffer, const float* weight_buffer, const float* bias_buffer, float* out_buffer,
                    std::vector<int> input_shape, std::vector<int> weight_shape, std::vector<int> bias_shape,
                    std::vector<int> alpha, std::vector<int> transB) {
  const int M = input_shape[0];
  const int K = input_shape[1];
  const bool transpose_B = transB[0] != 0;
  const int N = transpose_B ? weight_shape[0] : weight_shape[1];
  const float alpha_val = static_cast<float>(alpha[0]);

  std::vector<float> temp_result(M * N, 0.0f);
  for (int i = 0; i < M; ++i) {
    for (int j = 0; j < N; ++j) {
      // The sum starts at +0.0 rather than at the bias, so a row of -0.0 products gives +0.0
      // before alpha and bias are applied.
      float sum = 0.0f;
      for (int k = 0; k < K; ++k) {
        const float a = input_buffer[i * K + k];
        // The input is M x K, row-major; the weight is read as N x K when transposed, else as K x
        // N.
        const float b = transpose_B ? weight_buffer[j * K + k] : weight_buffer[k * N + j];
        const float product = a * b;
        sum = sum + product;
      }
      temp_result[i * N + j] = sum;
    }
  }

  for (int i = 0; i < M; ++i) {
    for (int j = 0; j < N; ++j) {
      float value = alpha_val * temp_result[i * N + j];
      const bool has_bias = bias_buffer != nullptr && !bias_shape.empty();
      // A bias whose first dimension is N is added per column, and a full [M, N] bias is added per
      // element; any other shape, or no bias, leaves alpha x product.
      if (has_bias && bias_shape[0] == N) {
        value = value + bias_buffer[j];
      } else if (has_bias && bias_shape.size() == 2 && bias_shape[0] == M && bias_shape[1] == N) {
        value = value + bias_buffer[i * N + j];
      }
      out_buffer[i * N + j] = value;
    }
  }
}

}  // namespace zorvel_reference
