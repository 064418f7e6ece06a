#include "kernel/x86/conv_tiling.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kernel/x86/conv_depthwise.h"
#include "kernel/x86/tile_rows.h"

namespace {

// Output columns [first, last) whose input column for one kernel column
// lies inside the input; input columns grow with the output column, so the
// valid ones form one run.
struct ColumnRun {
  int first = 0;
  int last = 0;
};

std::vector<ColumnRun> valid_columns(const ConvGeometry& g) {
  std::vector<ColumnRun> runs(g.kernel_width);
  for (int kw = 0; kw < g.kernel_width; ++kw) {
    ColumnRun run{g.output_width, g.output_width};
    for (int ow = 0; ow < g.output_width; ++ow) {
      const long long iw =
          static_cast<long long>(ow) * g.stride_width + static_cast<long long>(kw) * g.dilation_w - g.padding_left;
      if (iw < 0) continue;
      if (iw >= g.input_width) break;
      if (run.first == g.output_width) run.first = ow;
      run.last = ow + 1;
    }
    runs[kw] = run;
  }
  return runs;
}

// The im2col slice of one group and the output positions [p0, p0 + width):
// row k = (ic, kh, kw) of the panel holds, for each position, the input
// value its term multiplies, 0.0 where the term reads padding, and 0.0 in
// the columns past `width`.
void pack_slice(const ConvGeometry& g, const std::vector<ColumnRun>& runs, const float* group_input, int p0, int width,
                int columns, float* panel) {
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(g.input_height) * g.input_width;
  float* row = panel;
  for (int ic = 0; ic < g.in_group_size; ++ic) {
    const float* channel = group_input + ic * plane;
    for (int kh = 0; kh < g.kernel_height; ++kh) {
      for (int kw = 0; kw < g.kernel_width; ++kw, row += columns) {
        const ColumnRun run = runs[kw];
        int oh = p0 / g.output_width;
        int ow = p0 % g.output_width;
        for (int j = 0; j < width; ++oh, ow = 0) {
          // Output columns [ow, end) of output row oh fill panel slots from j on.
          const int end = ow + std::min(g.output_width - ow, width - j);
          float* dst = row + j;
          j += end - ow;
          const long long ih =
              static_cast<long long>(oh) * g.stride_height + static_cast<long long>(kh) * g.dilation_h - g.padding_up;
          if (ih < 0 || ih >= g.input_height) {
            std::fill(dst, dst + (end - ow), 0.0f);
            continue;
          }
          const int copy_first = std::clamp(run.first, ow, end);
          const int copy_last = std::clamp(run.last, copy_first, end);
          // Input index of output column c: origin + c * stride_width.
          const std::ptrdiff_t origin =
              ih * g.input_width + static_cast<std::ptrdiff_t>(kw) * g.dilation_w - g.padding_left;
          std::fill(dst, dst + (copy_first - ow), 0.0f);
          if (g.stride_width == 1) {
            std::copy(channel + (origin + copy_first), channel + (origin + copy_last), dst + (copy_first - ow));
          } else if (g.stride_width == 2) {
            for (int c = copy_first; c < copy_last; ++c) dst[c - ow] = channel[origin + 2 * c];  // vectorises
          } else {
            for (int c = copy_first; c < copy_last; ++c) {
              dst[c - ow] = channel[origin + static_cast<std::ptrdiff_t>(c) * g.stride_width];
            }
          }
          std::fill(dst + (copy_last - ow), dst + (end - ow), 0.0f);
        }
        std::fill(row + width, row + columns, 0.0f);
      }
    }
  }
}

// A 1x1 window at stride 1 without top or left padding, on an output as wide
// as the input and no taller, reads input position p for output position p:
// the tiles can take their columns from the input planes themselves.
bool reads_input_in_place(const ConvGeometry& g) {
  return g.kernel_height == 1 && g.kernel_width == 1 && g.stride_height == 1 && g.stride_width == 1 &&
         g.padding_up == 0 && g.padding_left == 0 && g.output_width == g.input_width &&
         g.output_height <= g.input_height;
}

}  // namespace

void conv_tiled(const ConvGeometry& g, const float* input, const float* weight, const float* bias, float* out) {
  const TilePath& path = active_tile_path();
  if (depthwise_applies(g, path)) {
    conv_depthwise(g, path, input, weight, bias, out);
    return;
  }
  const int columns = path.columns;
  const int positions = g.output_height * g.output_width;
  const int k_count = g.in_group_size * g.kernel_height * g.kernel_width;
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(g.input_height) * g.input_width;
  const bool in_place = reads_input_in_place(g);
  // Without window terms every output is its channel's bias: nothing is
  // packed, however many input channels or window columns there are.
  const bool has_terms = k_count > 0;
  const std::vector<ColumnRun> runs = has_terms ? valid_columns(g) : std::vector<ColumnRun>{};
  std::vector<float> panel;
  if (!in_place || positions < columns) panel.resize(static_cast<std::size_t>(k_count) * columns);

  for (int n = 0; n < g.batch_size; ++n) {
    for (int group = 0; group < g.groups; ++group) {
      const int first_in = group * g.in_group_size;
      const int first_out = group * g.out_group_size;
      const float* group_input = input + (static_cast<std::ptrdiff_t>(n) * g.in_channels + first_in) * plane;
      const float* group_weight = weight + static_cast<std::ptrdiff_t>(first_out) * k_count;
      float* group_out = out + (static_cast<std::ptrdiff_t>(n) * g.out_channels + first_out) * positions;
      for (int slice = 0; slice < positions; slice += columns) {
        // The last slice may overlap the one before it rather than run short.
        const int p0 = std::max(0, std::min(slice, positions - columns));
        const int width = std::min(columns, positions - p0);
        const float* b = panel.data();
        std::ptrdiff_t ldb = columns;
        if (in_place && width == columns) {
          b = group_input + p0;
          ldb = plane;
        } else if (has_terms) {
          pack_slice(g, runs, group_input, p0, width, columns, panel.data());
        }
        tile_rows(path, g.out_group_size, k_count, group_weight, k_count, b, ldb, bias + first_out, group_out + p0,
                  positions, width);
      }
    }
  }
}
