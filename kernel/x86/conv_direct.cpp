#include "kernel/x86/conv_direct.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kernel/x86/conv_columns.h"

namespace {

constexpr int kFloatsPerLine = 64 / sizeof(float);

}  // namespace

void conv_direct(const ConvGeometry& g, const InstructionPath& path, const float* input, const float* weight,
                 const float* bias, float* out) {
  const int k_count = g.in_group_size * g.kernel_height * g.kernel_width;
  const std::ptrdiff_t in_plane = static_cast<std::ptrdiff_t>(g.input_height) * g.input_width;
  const std::ptrdiff_t out_plane = static_cast<std::ptrdiff_t>(g.output_height) * g.output_width;
  const std::vector<float> zeros(g.input_width, 0.0f);

  const std::vector<Slice> vectors = plan_slices(g.output_width, path.lanes, path.lanes);
  const int stored = std::min(path.lanes, g.output_width);
  const std::size_t part = std::max(1, kMaxColumnTerms / g.kernel_width);
  std::vector<ColumnTerm> columns;

  DirectTile tile{};
  tile.in_group_size = g.in_group_size;
  tile.kernel_height = g.kernel_height;
  tile.kernel_width = g.kernel_width;
  tile.column_stride = g.stride_width;
  tile.stored_lanes = stored;
  tile.weight_stride = k_count;
  tile.out_stride = out_plane;
  // Blocks of the path's direct rows, else of 4, else single rows; the last
  // block moved back to end at the last channel.
  const int rows = g.out_group_size;
  tile.rows_count = rows >= path.direct_rows ? path.direct_rows : rows >= 4 ? 4 : 1;
  std::vector<const float*> input_rows(static_cast<std::size_t>(g.in_group_size) * g.kernel_height);
  tile.rows = input_rows.data();

  // The window-column terms of a part of the vectors of an output row (so
  // that they stay few however wide the window), then the convolution over
  // those vectors.
  for (std::size_t first = 0; first < vectors.size(); first += part) {
    const std::size_t last = std::min(vectors.size(), first + part);
    columns.clear();
    for (std::size_t v = first; v < last; ++v) {
      for (int kw = 0; kw < g.kernel_width; ++kw) {
        columns.push_back(column_term(g, path.lanes, vectors[v].first, kw, stored));
      }
    }
    for (int n = 0; n < g.batch_size; ++n) {
      for (int group = 0; group < g.groups; ++group) {
        const int first_out = group * g.out_group_size;
        const float* group_input =
            input + (static_cast<std::ptrdiff_t>(n) * g.in_channels + group * g.in_group_size) * in_plane;
        float* group_out = out + (static_cast<std::ptrdiff_t>(n) * g.out_channels + first_out) * out_plane;
        // One block of output channels at a time over the whole output
        // plane: its rows are written one after the other, a few streams at
        // a time.
        for (int r = 0; r < rows; r += tile.rows_count) {
          const int r0 = std::min(r, rows - tile.rows_count);
          tile.weight = weight + static_cast<std::ptrdiff_t>(first_out + r0) * k_count;
          tile.start = bias + first_out + r0;
          for (int oh = 0; oh < g.output_height; ++oh) {
            for (int ic = 0; ic < g.in_group_size; ++ic) {
              for (int kh = 0; kh < g.kernel_height; ++kh) {
                const long long ih = static_cast<long long>(oh) * g.stride_height +
                                     static_cast<long long>(kh) * g.dilation_h - g.padding_up;
                input_rows[static_cast<std::size_t>(ic) * g.kernel_height + kh] =
                    ih >= 0 && ih < g.input_height ? group_input + ic * in_plane + ih * g.input_width : zeros.data();
              }
            }
            // The block's next output rows, asked for ahead of their
            // writes: many rows far apart are written side by side, more
            // than the hardware follows.
            if (oh + 1 < g.output_height) {
              for (int row = 0; row < tile.rows_count; ++row) {
                const float* next =
                    group_out + (r0 + row) * out_plane + static_cast<std::ptrdiff_t>(oh + 1) * g.output_width;
                for (int k = 0; k < g.output_width; k += kFloatsPerLine) __builtin_prefetch(next + k, 1);
              }
            }
            for (std::size_t v = first; v < last; ++v) {
              tile.columns = columns.data() + (v - first) * g.kernel_width;
              tile.out =
                  group_out + r0 * out_plane + static_cast<std::ptrdiff_t>(oh) * g.output_width + vectors[v].first;
              path.conv->direct(tile);
            }
          }
        }
      }
    }
  }
}
