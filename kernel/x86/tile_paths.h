#pragma once

#include <cstddef>

// The microkernels of each instruction-set path. Every vector lane is one
// output element, computed by the same sequence of rounded multiplies and
// separate adds (never fused) on every path, so every path gives the same
// bits, NaN payloads included: the operands of each multiply and add are
// given in a fixed order (the compiler may not swap them), and x86 returns
// the first operand's NaN when both are NaN. In every multiply the input
// value comes first, then the weight; in every add the running sum comes
// first, then the product. So a sum keeps the first NaN that reaches it.
//
// This header is included by the instruction-set sources, which are compiled
// with their own target flags: it declares, it defines nothing.

// The gemm tile: for r < its rows and j < its columns,
//
//   out[r * ldo + j] = start[r] + a[r * lda + 0] * b[0 * ldb + j]
//                               + a[r * lda + 1] * b[1 * ldb + j] + ...
//
// adding one rounded product at a time in increasing k from start[r]; a is
// the input, b the weight. b must have `columns` readable floats in each of
// its k_count rows; out must not overlap a, b or start.
//
// The convolution tiles have the same form with the roles swapped: a holds
// the weights (one output channel a row), b the input, and each product is
// b[k * ldb + j] * a[r * lda + k]. Their width is the path's columns, or its
// lanes for the narrow ones.
using TileFn = void (*)(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                        const float* start, float* out, std::ptrdiff_t ldo);

// What one vector of output columns reads for one window column: lane j
// reads column `column` + j x stride of an input row when bit j of `lanes`
// is set, and +0.0 otherwise, reading no memory for it. `floats` has bit
// j x stride set for each such lane (for strides 1 and 2). `whole`: every
// lane reads, and the run of lanes x stride floats from `column` lies inside
// the row, so a plain load may read it.
struct ColumnTerm {
  int column;
  unsigned lanes;
  unsigned floats;
  bool whole;
};

// One output channel of a convolution whose output channels each read one
// input channel (depthwise), computed straight from the input plane:
//
//   out[oh * output_width + ow] = start + in(oh, ow, 0) * weight[0] + in(oh, ow, 1) * weight[1] + ...
//
// over the window terms t = kh * kernel_width + kw in order, one rounded
// product added at a time. Row kh of the window of output row oh is input
// row input_rows[oh * kernel_height + kh], or `zeros` (input_width zeros)
// where that is -1 (the padding). The output row is computed in vectors of
// the path's lanes starting at output column vector_columns[v]; the terms of
// vector v and window column kw read columns[v * kernel_width + kw]. Each
// vector stores all its lanes, or only `stored_lanes` when that is smaller.
struct DepthwisePlane {
  const float* channel;
  const float* zeros;
  int input_width;
  const int* input_rows;
  int inner_rows_first, inner_rows_end;        // output rows whose every window row is an input row
  std::ptrdiff_t window_row_step;              // floats between the input rows of two window rows
  int dilation_w;                              // columns between two window columns
  int whole_vectors_first, whole_vectors_end;  // vectors whose every term is whole
  int output_height, output_width, kernel_height, kernel_width;
  int column_stride;
  const int* vector_columns;
  const ColumnTerm* columns;
  int vectors, stored_lanes;
  const float* weight;
  float start;
  float* out;
};
using DepthwiseFn = void (*)(const DepthwisePlane& plane);

// A block of `rows` output channels (the path's direct rows, 4 or 1) over
// one vector of one output row, computed straight from the input rows:
//
//   out[r * out_stride + j] = start[r] + in(0, j) * weight[r * weight_stride + 0]
//                                      + in(1, j) * weight[r * weight_stride + 1] + ...
//
// over the window terms k = (ic, kh, kw) in order. Term k reads input row
// rows[ic * kernel_height + kh] (a row of zeros on the padding) as
// columns[kw] gives. The vector stores all its lanes, or only `stored_lanes`
// when that is smaller.
struct DirectTile {
  const float* const* rows;
  const ColumnTerm* columns;
  int in_group_size, kernel_height, kernel_width;
  int column_stride;
  int rows_count;
  int stored_lanes;
  const float* weight;
  std::ptrdiff_t weight_stride;
  const float* start;
  float* out;
  std::ptrdiff_t out_stride;
};
using DirectFn = void (*)(const DirectTile& tile);

// Rows of each path's block tiles (its row tiles have 1), floats per vector,
// and columns of the wide tiles.
constexpr int kSse2Lanes = 4;
constexpr int kSse2BlockRows = 4;
constexpr int kSse2Columns = 8;
constexpr int kAvx2Lanes = 8;
constexpr int kAvx2BlockRows = 4;
constexpr int kAvx2Columns = 16;
constexpr int kAvx512Lanes = 16;
constexpr int kAvx512BlockRows = 8;
constexpr int kAvx512Columns = 32;
// Rows of each path's direct tiles.
constexpr int kSse2DirectRows = 8;
constexpr int kAvx2DirectRows = 8;
constexpr int kAvx512DirectRows = 16;

// The functions of each path, declared through their types. tile_block_*
// and tile_row_* are the gemm tiles; the conv_* tiles take their multiply's
// operands in the opposite order (see above), the narrow ones are one vector
// wide.
using Tile = void(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                  const float* start, float* out, std::ptrdiff_t ldo);
using Depthwise = void(const DepthwisePlane& plane);
using Direct = void(const DirectTile& tile);
Tile tile_block_sse2, tile_row_sse2, conv_block_sse2, conv_row_sse2, conv_narrow_block_sse2, conv_narrow_row_sse2;
Tile tile_block_avx2, tile_row_avx2, conv_block_avx2, conv_row_avx2, conv_narrow_block_avx2, conv_narrow_row_avx2;
Tile tile_block_avx512, tile_row_avx512, conv_block_avx512, conv_row_avx512, conv_narrow_block_avx512,
    conv_narrow_row_avx512;
Depthwise depthwise_sse2, depthwise_avx2, depthwise_avx512;
Direct direct_sse2, direct_avx2, direct_avx512;
