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

  DepthwisePlane plane{};
  plane.zeros = zeros.data();
  plane.input_height = g.input_height;
  plane.input_width = g.input_width;
  plane.stride_height = g.stride_height;
  plane.dilation_h = g.dilation_h;
  plane.padding_up = g.padding_up;
  plane.window_row_step = static_cast<std::ptrdiff_t>(g.dilation_h) * g.input_width;
  plane.dilation_w = g.dilation_w;
  plane.output_height = g.output_height;
  plane.output_width = g.output_width;
  plane.kernel_height = g.kernel_height;
  plane.kernel_width = g.kernel_width;
  plane.column_stride = g.stride_width;
  plane.stored_lanes = std::min(path.lanes, g.output_width);
  // Input rows grow with the output row: the output rows whose whole window
  // lies in the input form one run.
  plane.inner_rows_first = g.output_height;
  plane.inner_rows_end = 0;
  for (int oh = 0; oh < g.output_height; ++oh) {
    const long long top = static_cast<long long>(oh) * g.stride_height - g.padding_up;
    if (top < 0 || top + static_cast<long long>(g.kernel_height - 1) * g.dilation_h >= g.input_height) continue;
    plane.inner_rows_first = std::min(plane.inner_rows_first, oh);
    plane.inner_rows_end = oh + 1;
  }

  std::vector<int> starts;
  for (const Slice& s : plan_slices(g.output_width, path.lanes, path.lanes)) starts.push_back(s.first);
  const std::size_t block = std::max(1, kMaxColumnTerms / g.kernel_width);
  std::vector<ColumnTerm> columns;
  for (std::size_t first = 0; first < starts.size(); first += block) {
    const int vectors = static_cast<int>(std::min(block, starts.size() - first));
    // Columns grow with the vector: the vectors whose terms are all whole
    // form one run; the part of it a vector apart is what the inner loop
    // takes.
    columns.clear();
    plane.whole_vectors_first = vectors;
    plane.whole_vectors_end = 0;
    for (int v = 0; v < vectors; ++v) {
      bool whole = true;
      for (int kw = 0; kw < g.kernel_width; ++kw) {
        columns.push_back(column_term(g, path.lanes, starts[first + v], kw, plane.stored_lanes));
        whole = whole && columns.back().whole;
      }
      if (!whole) continue;
      plane.whole_vectors_first = std::min(plane.whole_vectors_first, v);
      if (starts[first + v] ==
          starts[first + plane.whole_vectors_first] + (v - plane.whole_vectors_first) * path.lanes) {
        plane.whole_vectors_end = v + 1;
      }
    }
    plane.vector_columns = starts.data() + first;
    plane.columns = columns.data();
    plane.vectors = vectors;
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
}
