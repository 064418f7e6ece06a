#include "kernel/x86/conv_depthwise.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kernel/x86/conv_columns.h"

bool depthwise_applies(const ConvGeometry& g, const TilePath& path) {
  return g.in_group_size == 1 && g.out_group_size < path.block_rows && g.kernel_height >= 1 && g.kernel_width >= 1;
}

namespace {

// Whether a copy of one input plane with its padding stays within a small
// multiple of the input and output planes. In double: the product can pass
// the 64-bit range, and only its size against the bound matters.
bool padding_is_modest(const ConvGeometry& g) {
  constexpr double kSlackFloats = 4096;
  const double padded = (double{1} * g.input_height + g.padding_up + g.padding_down) *
                        (double{1} * g.input_width + g.padding_left + g.padding_right);
  const double planes = double{1} * g.input_height * g.input_width + double{1} * g.output_height * g.output_width;
  return padded <= 4 * planes + kSlackFloats;
}

// The planes of the convolution, each output channel from the input plane
// that plane_of(n, group) gives for its image and group.
template <typename PlaneOf>
void depthwise_planes(const ConvGeometry& g, const TilePath& path, const PlaneOf& plane_of, const float* weight,
                      const float* bias, float* out) {
  const int taps = g.kernel_height * g.kernel_width;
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
        plane.channel = plane_of(n, group);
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

}  // namespace

void conv_depthwise(const ConvGeometry& g, const TilePath& path, const float* input, const float* weight,
                    const float* bias, float* out) {
  const std::ptrdiff_t in_plane = static_cast<std::ptrdiff_t>(g.input_height) * g.input_width;
  const auto plane_in_input = [&](int n, int group) {
    return input + (static_cast<std::ptrdiff_t>(n) * g.in_channels + group) * in_plane;
  };
  const bool padded = g.padding_left > 0 || g.padding_right > 0 || g.padding_up > 0 || g.padding_down > 0;
  if (path.masked_loads || !padded || !padding_is_modest(g)) {
    depthwise_planes(g, path, plane_in_input, weight, bias, out);
    return;
  }
  // Without masked loads the edges of a plane cost far more than its
  // inside: each input plane is copied into a zeroed one with its padding,
  // over which every window lies inside.
  ConvGeometry inside = g;
  inside.input_height = g.input_height + g.padding_up + g.padding_down;
  inside.input_width = g.input_width + g.padding_left + g.padding_right;
  inside.padding_left = inside.padding_right = inside.padding_up = inside.padding_down = 0;
  std::vector<float> copy(static_cast<std::size_t>(inside.input_height) * inside.input_width, 0.0f);
  const auto plane_in_copy = [&](int n, int group) {
    const float* from = plane_in_input(n, group);
    float* to = copy.data() + static_cast<std::ptrdiff_t>(g.padding_up) * inside.input_width + g.padding_left;
    for (int row = 0; row < g.input_height; ++row, from += g.input_width, to += inside.input_width) {
      std::copy(from, from + g.input_width, to);
    }
    return static_cast<const float*>(copy.data());
  };
  depthwise_planes(inside, path, plane_in_copy, weight, bias, out);
}
