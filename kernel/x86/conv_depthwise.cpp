#include "kernel/x86/conv_depthwise.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kernel/x86/conv_columns.h"

bool depthwise_applies(const ConvGeometry& g, const TilePath& path) {
  return g.in_group_size == 1 && g.out_group_size < path.block_rows && g.kernel_height >= 1 && g.kernel_width >= 1;
}

void conv_depthwise(const ConvGeometry& g, const TilePath& path, const float* input, const float* weight,
                    const float* bias, float* out) {
  const int taps = g.kernel_height * g.kernel_width;
  const std::ptrdiff_t in_plane = static_cast<std::ptrdiff_t>(g.input_height) * g.input_width;
  const std::ptrdiff_t out_plane = static_cast<std::ptrdiff_t>(g.output_height) * g.output_width;
  const std::vector<float> zeros(g.input_width, 0.0f);

  std::vector<int> input_rows;
  input_rows.reserve(static_cast<std::size_t>(g.output_height) * g.kernel_height);
  int inner_first = g.output_height, inner_end = 0;
  for (int oh = 0; oh < g.output_height; ++oh) {
    bool inner = true;
    for (int kh = 0; kh < g.kernel_height; ++kh) {
      const long long ih =
          static_cast<long long>(oh) * g.stride_height + static_cast<long long>(kh) * g.dilation_h - g.padding_up;
      const bool valid = ih >= 0 && ih < g.input_height;
      input_rows.push_back(valid ? static_cast<int>(ih) : -1);
      inner = inner && valid;
    }
    // Input rows grow with the output row: the inner ones form one run.
    if (inner) {
      inner_first = std::min(inner_first, oh);
      inner_end = oh + 1;
    }
  }
  std::vector<int> starts;
  for (const Slice& s : plan_slices(g.output_width, path.lanes, path.lanes)) starts.push_back(s.first);
  const int stored = std::min(path.lanes, g.output_width);
  std::vector<ColumnTerm> columns;
  columns.reserve(starts.size() * g.kernel_width);
  // Columns grow with the vector: the vectors whose terms are all whole form
  // one run; the part of it a vector apart is what the inner loop takes.
  int whole_first = static_cast<int>(starts.size()), whole_end = 0;
  for (std::size_t v = 0; v < starts.size(); ++v) {
    bool whole = true;
    for (int kw = 0; kw < g.kernel_width; ++kw) {
      columns.push_back(column_term(g, path.lanes, starts[v], kw, stored));
      whole = whole && columns.back().whole;
    }
    const int index = static_cast<int>(v);
    if (whole && whole_first > index) whole_first = index;
    if (whole && starts[v] == starts[whole_first] + (index - whole_first) * path.lanes) whole_end = index + 1;
  }

  DepthwisePlane plane{};
  plane.zeros = zeros.data();
  plane.input_width = g.input_width;
  plane.input_rows = input_rows.data();
  plane.inner_rows_first = inner_first;
  plane.inner_rows_end = inner_end;
  plane.window_row_step = static_cast<std::ptrdiff_t>(g.dilation_h) * g.input_width;
  plane.dilation_w = g.dilation_w;
  plane.whole_vectors_first = whole_first;
  plane.whole_vectors_end = whole_end;
  plane.output_height = g.output_height;
  plane.output_width = g.output_width;
  plane.kernel_height = g.kernel_height;
  plane.kernel_width = g.kernel_width;
  plane.column_stride = g.stride_width;
  plane.vector_columns = starts.data();
  plane.columns = columns.data();
  plane.vectors = static_cast<int>(starts.size());
  plane.stored_lanes = stored;
  for (int n = 0; n < g.batch_size; ++n) {
    for (int group = 0; group < g.groups; ++group) {
      plane.channel = input + (static_cast<std::ptrdiff_t>(n) * g.in_channels + group) * in_plane;
      for (int oc = 0; oc < g.out_group_size; ++oc) {
        const int out_c = group * g.out_group_size + oc;
        plane.weight = weight + static_cast<std::ptrdiff_t>(out_c) * taps;
        plane.start = bias[out_c];
        plane.out = out + (static_cast<std::ptrdiff_t>(n) * g.out_channels + out_c) * out_plane;
        path.conv->depthwise(plane);
      }
    }
  }
}
