#pragma once

#include <cstddef>
#include <cstdint>

// The convolution microkernels of each instruction-set path: the records
// they take and the table of them that each path has. Each vector lane is
// one output element, summed in the order and with the operand order that
// README.md (in this folder) sets out for every strategy. Declarations only:
// the baseline drivers fill the records, and the instruction-set sources,
// compiled with their own target flags, define the microkernels.

// The tiles of a 1x1 convolution over input planes read in place. Both
// kinds compute, for output channels j and positions p of the tile,
//
//   out[j * out_stride + p] = start[j] + input[0 * input_stride + p] * w(j, 0)
//                                      + input[1 * input_stride + p] * w(j, 1) + ...
//
// adding one rounded product at a time in increasing k < k_count from
// start[j]. The tiles across positions take the path's block rows (or one
// row) by its columns (or its lanes, when narrow), with w(j, k) =
// weight[j * weight_stride + k]; the channel tiles, vectorised across output
// channels, take their channel vectors x lanes by their channel positions,
// with w(j, k) = panel[k * channels + j] as pack_channels leaves it. input
// must have that many readable floats in each of its k_count rows; out must
// not overlap the operands.
//
// While a tile computes it asks the cache for what comes next, which changes
// no result: at its start for the lines it would store if its out were
// out_ahead (for writing), and at each k for the line of ahead[i] + k *
// ahead_step[i] (the position tiles made to follow both streams, the channel
// tiles the first). A stream's k_count addresses lie within one array.
struct PointwiseTile {
  int k_count;
  const float* weight;
  std::ptrdiff_t weight_stride;
  const float* panel;
  const float* input;
  std::ptrdiff_t input_stride;
  const float* start;
  float* out;
  std::ptrdiff_t out_stride;
  const float* ahead[2];
  std::ptrdiff_t ahead_step[2];
  const float* out_ahead;
};
using PointwiseFn = void (*)(const PointwiseTile& tile);

// panel[k * channels + j] = a[j * lda + k] for j < the channel tile's
// channels and k < k_count.
using PackChannelsFn = void (*)(int k_count, const float* a, std::ptrdiff_t lda, float* panel);

// What one vector of output columns reads for one window column: lane j
// reads column `column` + j x stride of an input row when bit j of `lanes`
// is set, and +0.0 otherwise, reading no memory for it. `floats` has bit
// j x stride set for each such lane (for strides 1 and 2). `whole`: every
// lane reads, and the lanes x stride floats from `column` lie inside the
// row, so a plain load may read them.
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
// row oh x stride_height + kh x dilation_h - padding_up, or `zeros`
// (input_width zeros) where that lies outside the input. The output row is
// computed in `vectors` vectors of the path's lanes, vector v starting at
// output column vector_columns[v]; its terms for window column kw read as
// columns[v * kernel_width + kw] says. Each vector stores all its lanes, or
// only `stored_lanes` when that is smaller.
struct DepthwisePlane {
  const float* channel;
  const float* zeros;
  int input_height, input_width;
  int stride_height, dilation_h, padding_up;
  int inner_rows_first, inner_rows_end;        // output rows whose every window row is an input row
  std::ptrdiff_t window_row_step;              // floats between the input rows of two window rows
  int dilation_w;                              // columns between two window columns
  int whole_vectors_first, whole_vectors_end;  // vectors a vector apart whose every term is whole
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

// Output planes of a depthwise convolution, each computed as one run of
// the `count` = output_height x width positions of its output plane, over
// input planes whose rows are `width` floats apart so that a window term is
// the same step from every output position: with out_c the `count` floats
// at out + c x count and in_c the input read for output plane c,
//
//   out_c[p] = bias[c] + in_c[p + offsets[0]] * weight[c * taps + 0]
//                      + in_c[p + offsets[1]] * weight[c * taps + 1] + ...
//
// for c < planes, one rounded product added at a time, where a term whose
// window position falls on the padding reads +0.0 instead. Output plane c
// takes input plane c / out_group_size, at input + that x input_plane:
// read in place when split_rows is 0 (its rows are then `width` long), or
// else first split into split_rows x split_columns phase planes at
// `phases`, phase (a, b) holding input element (a + i x split_rows,
// b + j x split_columns) at phases[((a x split_columns + b) x phase_height
// + i) x width + j] for j < width; in_c is then `phases`. A split takes
// strides 1 or 2 and a `width` of at most the path's lanes.
//
// The run is `vectors` vectors of the path's lanes side by side from
// position 0 (the last one stores only the positions up to `count`). The
// vectors come in stretches, each computed as a whole: the vectors of a
// stretch that is not `masked` read every lane of every term; in a masked
// one, lane j of vector v reads term t when bit j of lanes[t * vectors + v]
// is set, and +0.0 otherwise. A path without masked loads reads whole
// vectors, so every in_c[v * lanes + offsets[t] + j] for j < lanes must be
// readable.
struct RunStretch {
  int first, end;
  bool masked;
};
struct DepthwiseRuns {
  const float* input;
  std::ptrdiff_t input_plane;
  int input_height, input_width;
  int split_rows, split_columns, phase_height;
  float* phases;
  int planes, out_group_size;
  const float* weight;
  const float* bias;
  float* out;
  int count, width, taps;
  const std::ptrdiff_t* offsets;
  const std::uint16_t* lanes;
  int vectors;
  const RunStretch* stretches;
  int stretch_count;
};
using DepthwiseRunsFn = void (*)(const DepthwiseRuns& runs);

// A block of `rows_count` output channels (the path's direct rows, 4 or 1)
// over one vector of one output row, computed straight from the input rows:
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

// The tiles across positions of one path: its block rows or one, x its
// columns or its lanes (narrow).
struct PositionTiles {
  PointwiseFn block, row, narrow_block, narrow_row;
};

// The convolution kernels of one path.
struct ConvKernels {
  PositionTiles tiles, tiles_ahead;  // the latter follow the streams
  DepthwiseFn depthwise;
  DepthwiseRunsFn depthwise_runs;
  DirectFn direct;
  // Channel vectors x lanes by channel positions, or narrow ones; a path
  // without channel tiles has 0 vectors and no functions.
  PointwiseFn channels = nullptr, narrow_channels = nullptr;
  PackChannelsFn pack_channels = nullptr;
  int channel_vectors = 0, channel_positions = 0, narrow_channel_positions = 0;
};
extern const ConvKernels kSse2ConvKernels;
extern const ConvKernels kAvx2ConvKernels;
extern const ConvKernels kAvx512ConvKernels;
