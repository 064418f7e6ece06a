#pragma once

#include <cstddef>

// The tile microkernels of each instruction-set path. Every path computes,
// for r < its rows and j < its columns,
//
//   out[r * ldo + j] = start[r] + a[r * lda + 0] * b[0 * ldb + j]
//                               + a[r * lda + 1] * b[1 * ldb + j] + ...
//
// adding one rounded product at a time in increasing k from start[r], with a
// separate multiply and add (never fused). Each vector lane is one output
// element, so every path gives the same bits. b must have `columns` readable
// floats in each of its k_count rows; out must not overlap a, b or start.
//
// This header is included by the instruction-set sources, which are compiled
// with their own target flags: it declares, it defines nothing.
using TileFn = void (*)(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                        const float* start, float* out, std::ptrdiff_t ldo);

// A single-input-channel window over a staged plane (depthwise):
//
//   out[j] = start + src[offsets[0] + j] * weight[0] + src[offsets[1] + j] * weight[1] + ...
//
// for j < count, over the `taps` window terms in order, one rounded product
// added at a time. Computes and writes `count` rounded up to the path's
// lanes; src must have that many readable floats past every offset.
using DepthwiseFn = void (*)(int count, int taps, const float* src, const int* offsets, const float* weight,
                             float start, float* out);

// Rows of each path's block tile (its row tile has 1) and columns of both.
constexpr int kSse2Lanes = 4;
constexpr int kSse2BlockRows = 4;
constexpr int kSse2Columns = 8;
constexpr int kAvx2Lanes = 8;
constexpr int kAvx2BlockRows = 4;
constexpr int kAvx2Columns = 16;
constexpr int kAvx512Lanes = 16;
constexpr int kAvx512BlockRows = 8;
constexpr int kAvx512Columns = 32;

void tile_block_sse2(int, const float*, std::ptrdiff_t, const float*, std::ptrdiff_t, const float*, float*,
                     std::ptrdiff_t);
void tile_row_sse2(int, const float*, std::ptrdiff_t, const float*, std::ptrdiff_t, const float*, float*,
                   std::ptrdiff_t);
void tile_block_avx2(int, const float*, std::ptrdiff_t, const float*, std::ptrdiff_t, const float*, float*,
                     std::ptrdiff_t);
void tile_row_avx2(int, const float*, std::ptrdiff_t, const float*, std::ptrdiff_t, const float*, float*,
                   std::ptrdiff_t);
void tile_block_avx512(int, const float*, std::ptrdiff_t, const float*, std::ptrdiff_t, const float*, float*,
                       std::ptrdiff_t);
void tile_row_avx512(int, const float*, std::ptrdiff_t, const float*, std::ptrdiff_t, const float*, float*,
                     std::ptrdiff_t);
void depthwise_sse2(int, int, const float*, const int*, const float*, float, float*);
void depthwise_avx2(int, int, const float*, const int*, const float*, float, float*);
void depthwise_avx512(int, int, const float*, const int*, const float*, float, float*);
