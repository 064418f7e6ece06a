#pragma once

// The gemm's product pass on the active instruction-set path:
// product[i * n + j] = sum over k of input[i * k_count + k] * weight(k, j),
// each sum starting from +0.0 and adding its rounded products in increasing
// k, vectorised across j only; where two NaNs meet, the input's and then the
// running sum's win on every path. weight(k, j) is weight[j * k_count + k]
// when transposed, weight[k * n + j] otherwise. product must not overlap
// input or weight.
void gemm_product(int m, int n, int k_count, bool transposed, const float* input, const float* weight, float* product);
