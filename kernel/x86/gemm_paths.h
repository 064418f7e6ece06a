#pragma once

#include <cstddef>

// The gemm microkernels of each instruction-set path. Both compute product
// sums for several input rows at once,
//
//   out[r * ldo + j] = 0.0 + a[r * lda + 0] * w(0, j) + a[r * lda + 1] * w(1, j) + ...
//
// adding one rounded product at a time in increasing k, with a separate
// multiply and add (never fused), each vector lane one output element. Where
// two NaNs meet, a product keeps the one from `a` and a sum keeps the running
// sum's: the operand order is fixed in the instructions themselves, so every
// path gives the same bits, NaN payloads included.
//
// Declares only: included by the instruction-set sources, which are compiled
// with their own target flags.
// w(k, j) = b[k * ldb + j] for j < the path's columns (all computed and
// stored; b must have that many readable floats in each of k_count rows),
// for 1 to the path's block_rows rows.
using GemmRowsFn = void (*)(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* b,
                            std::ptrdiff_t ldb, float* out, std::ptrdiff_t ldo);

// w(k, j) = w_rows[j][k] for j < the path's lanes, for 1 to kGemmStreamRows
// rows: the weight read along its rows and turned in registers, so a
// transposed weight is streamed once. Each of the `lanes` row pointers must
// have k_count readable floats.
constexpr int kGemmStreamRows = 4;
using GemmTransposedFn = void (*)(int rows, int k_count, const float* a, std::ptrdiff_t lda,
                                  const float* const* w_rows, float* out, std::ptrdiff_t ldo);

void gemm_rows_sse2(int, int, const float*, std::ptrdiff_t, const float*, std::ptrdiff_t, float*, std::ptrdiff_t);
void gemm_rows_avx2(int, int, const float*, std::ptrdiff_t, const float*, std::ptrdiff_t, float*, std::ptrdiff_t);
void gemm_rows_avx512(int, int, const float*, std::ptrdiff_t, const float*, std::ptrdiff_t, float*, std::ptrdiff_t);
void gemm_transposed_sse2(int, int, const float*, std::ptrdiff_t, const float* const*, float*, std::ptrdiff_t);
void gemm_transposed_avx2(int, int, const float*, std::ptrdiff_t, const float* const*, float*, std::ptrdiff_t);
void gemm_transposed_avx512(int, int, const float*, std::ptrdiff_t, const float* const*, float*, std::ptrdiff_t);
