#include "kernel/x86/conv_depthwise.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/x86/conv_columns.h"

bool depthwise_applies(const ConvGeometry& g, const InstructionPath& path) {
  return g.in_group_size == 1 && g.out_group_size < path.block_rows;
}

namespace {

// The plane of input channel `group` of image n: with one input channel a
// group, the group's own.
const float* input_plane(const ConvGeometry& g, const float* input, int n, int group) {
  const std::ptrdiff_t in_plane = static_cast<std::ptrdiff_t>(g.input_height) * g.input_width;
  return input + (static_cast<std::ptrdiff_t>(n) * g.in_channels + group) * in_plane;
}

// Floats that a scratch plane (a padded copy, phase planes) may take beyond
// four times the input and output planes it serves.
constexpr int kSlackFloats = 4096;

// Whether a copy of one input plane with its padding stays within a small
// multiple of the input and output planes. In double: the product can pass
// the 64-bit range, and only its size against the bound matters.
bool padding_is_modest(const ConvGeometry& g) {
  const double padded = (double{1} * g.input_height + g.padding_up + g.padding_down) *
                        (double{1} * g.input_width + g.padding_left + g.padding_right);
  const double planes = double{1} * g.input_height * g.input_width + double{1} * g.output_height * g.output_width;
  return padded <= 4 * planes + kSlackFloats;
}

// The planes of the convolution, each output channel from the input plane
// that plane_of(n, group) gives for its image and group.
template <typename PlaneOf>
void depthwise_planes(const ConvGeometry& g, const InstructionPath& path, const PlaneOf& plane_of, const float* weight,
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
  // lies in the input are consecutive.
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
  // The row's vectors a part at a time, so that their column terms stay
  // few however wide the window.
  const std::size_t part = std::max(1, kMaxColumnTerms / g.kernel_width);
  std::vector<ColumnTerm> columns;
  for (std::size_t first = 0; first < starts.size(); first += part) {
    const int vectors = static_cast<int>(std::min(part, starts.size() - first));
    // Columns grow with the vector: the vectors whose terms are all whole
    // are consecutive; those of them a vector apart are what the inner loop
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

// The most vectors x window terms of a plane's run that are tabled.
constexpr long long kMaxRunTerms = 1 << 15;
// The fewest vectors side by side that a run reads without masks.
constexpr int kMinWholeStretch = 8;

long long floor_div(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
long long ceil_div(long long a, long long b) { return -floor_div(-a, b); }

// How the runs read a convolution's input: each plane in place when at
// strides 1 its rows are as wide as the output rows, else split into
// phase planes (see DepthwiseRuns); the offset of each window term, and
// the floats the loads touch (and a split writes), [lowest, highest)
// relative to the plane read.
struct RunLayout {
  bool split;
  int phase_height;
  std::vector<std::ptrdiff_t> offsets;
  long long lowest, highest;
};

RunLayout run_layout(const ConvGeometry& g, int lanes) {
  RunLayout layout;
  const int sh = g.stride_height, sw = g.stride_width, width = g.output_width;
  layout.split = sh != 1 || sw != 1 || g.input_width != width;
  layout.phase_height = static_cast<int>(ceil_div(g.input_height, sh));
  long long first = 0, last = 0;
  for (int kh = 0; kh < g.kernel_height; ++kh) {
    for (int kw = 0; kw < g.kernel_width; ++kw) {
      const long long y = static_cast<long long>(kh) * g.dilation_h - g.padding_up;
      const long long x = static_cast<long long>(kw) * g.dilation_w - g.padding_left;
      const long long phase = (y - floor_div(y, sh) * sh) * sw + (x - floor_div(x, sw) * sw);
      const long long offset = (phase * layout.phase_height + floor_div(y, sh)) * width + floor_div(x, sw);
      layout.offsets.push_back(static_cast<std::ptrdiff_t>(offset));
      first = std::min(first, offset);
      last = std::max(last, offset);
    }
  }
  const long long count = static_cast<long long>(g.output_height) * width;
  layout.lowest = first;
  layout.highest = (count + lanes - 1) / lanes * lanes + last;
  if (layout.split) {
    layout.highest = std::max(layout.highest, static_cast<long long>(sh) * sw * layout.phase_height * width);
  }
  return layout;
}

// Whether a plane's run is tabled at all: strides 1 or 2, and at most
// kMaxRunTerms vectors x window terms.
bool runs_tabled(const ConvGeometry& g, const InstructionPath& path) {
  if (g.stride_height < 1 || g.stride_height > 2 || g.stride_width < 1 || g.stride_width > 2) return false;
  const long long count = static_cast<long long>(g.output_height) * g.output_width;
  const long long vectors = (count + path.lanes - 1) / path.lanes;
  return count >= 1 && vectors * g.kernel_height * g.kernel_width <= kMaxRunTerms;
}

// Whether each output plane of a tabled run is better computed as one run
// of positions. Output position p reads input position p + offset when the
// input rows are as wide as the output rows; at strides 1 and 2 the input
// split into phase planes with rows that wide has that form too, and a split
// pays where an output row fills at most a vector (wider rows are computed
// row by row at no loss of lanes). A split plane holds `width` columns of
// each phase, which must be all that the windows reach. The split planes
// stay small, and so, without masked loads, does the copy of a plane at the
// ends of the input.
bool runs_apply(const ConvGeometry& g, const InstructionPath& path, const RunLayout& layout) {
  const long long planes =
      static_cast<long long>(g.output_height) * g.output_width + static_cast<long long>(g.input_height) * g.input_width;
  if (layout.split) {
    if (g.output_width > path.lanes) return false;
    for (int kw = 0; kw < g.kernel_width; ++kw) {
      const long long x = static_cast<long long>(kw) * g.dilation_w - g.padding_left;
      const long long b = x - floor_div(x, g.stride_width) * g.stride_width;
      const long long columns = ceil_div(g.input_width - b, g.stride_width);
      if (columns > g.output_width && floor_div(x, g.stride_width) > 0) return false;
    }
  }
  return (!layout.split && path.masked_loads) || layout.highest - layout.lowest <= 4 * planes + kSlackFloats;
}

// The stretches of a plane's run and the lanes each vector of the masked
// ones reads per term (see DepthwiseRuns).
struct RunTable {
  std::vector<RunStretch> stretches;
  std::vector<std::uint16_t> lanes;
};

RunTable run_table(const ConvGeometry& g, int lanes) {
  const int width = g.output_width;
  const int count = g.output_height * width;
  const int vectors = (count + lanes - 1) / lanes;
  const int taps = g.kernel_height * g.kernel_width;
  // The output rows [rows_first[kh], rows_end[kh]) are those whose window
  // row kh falls inside the input, the columns [columns_first[kw],
  // columns_end[kw]) those whose window column kw does.
  std::vector<int> rows_first(g.kernel_height), rows_end(g.kernel_height);
  for (int kh = 0; kh < g.kernel_height; ++kh) {
    const long long y = static_cast<long long>(kh) * g.dilation_h - g.padding_up;
    rows_first[kh] = static_cast<int>(std::clamp<long long>(ceil_div(-y, g.stride_height), 0, g.output_height));
    rows_end[kh] = static_cast<int>(
        std::clamp<long long>(ceil_div(g.input_height - y, g.stride_height), rows_first[kh], g.output_height));
  }
  std::vector<int> columns_first(g.kernel_width), columns_end(g.kernel_width);
  for (int kw = 0; kw < g.kernel_width; ++kw) {
    const long long x = static_cast<long long>(kw) * g.dilation_w - g.padding_left;
    columns_first[kw] = static_cast<int>(std::clamp<long long>(ceil_div(-x, g.stride_width), 0, width));
    columns_end[kw] =
        static_cast<int>(std::clamp<long long>(ceil_div(g.input_width - x, g.stride_width), columns_first[kw], width));
  }
  // A vector reads every lane of every term when its positions lie in the
  // rows and the columns that every term leaves inside.
  const int whole_rows_first = *std::max_element(rows_first.begin(), rows_first.end());
  const int whole_rows_end = *std::min_element(rows_end.begin(), rows_end.end());
  const int whole_columns_first = *std::max_element(columns_first.begin(), columns_first.end());
  const int whole_columns_end = *std::min_element(columns_end.begin(), columns_end.end());
  const auto whole = [&](int v) {
    const int first = v * lanes, last = first + lanes - 1;
    if (last >= count || first / width < whole_rows_first || last / width >= whole_rows_end) return false;
    if (first / width == last / width) return first % width >= whole_columns_first && last % width < whole_columns_end;
    return whole_columns_first == 0 && whole_columns_end == width;
  };
  // Stretches of whole vectors shorter than a chunk are computed with the
  // masked ones around them: smaller groups of vectors leave too few
  // additions in flight.
  RunTable table;
  std::vector<RunStretch>& stretches = table.stretches;
  for (int v = 0; v < vectors;) {
    const bool v_whole = whole(v);
    int end = v + 1;
    while (end < vectors && whole(end) == v_whole) ++end;
    const bool masked_stretch = !v_whole || end - v < kMinWholeStretch;
    if (!stretches.empty() && stretches.back().masked == masked_stretch) {
      stretches.back().end = end;
    } else {
      stretches.push_back({v, end, masked_stretch});
    }
    v = end;
  }
  // Lane j of vector v reads term (kh, kw) when its position's row is one of
  // kh's and its column one of kw's; tabled for the masked stretches only.
  // A vector covers pieces of one or more output rows.
  table.lanes.resize(static_cast<std::size_t>(vectors) * taps);
  std::vector<unsigned> rows_in(g.kernel_height), columns_in(g.kernel_width);
  for (const RunStretch& stretch : stretches) {
    for (int v = stretch.first; stretch.masked && v < stretch.end; ++v) {
      const int first = v * lanes, end = std::min(count, first + lanes);
      // Lanes of positions [from, to), as bits.
      const auto lanes_between = [&](int from, int to) {
        from = std::max(from, first);
        to = std::min(to, end);
        return from >= to ? 0u : ((1u << (to - first)) - 1) & ~((1u << (from - first)) - 1);
      };
      for (int kh = 0; kh < g.kernel_height; ++kh) {
        rows_in[kh] = lanes_between(rows_first[kh] * width, rows_end[kh] * width);
      }
      std::fill(columns_in.begin(), columns_in.end(), 0u);
      for (int row_start = first / width * width; row_start < end; row_start += width) {
        for (int kw = 0; kw < g.kernel_width; ++kw) {
          columns_in[kw] |= lanes_between(row_start + columns_first[kw], row_start + columns_end[kw]);
        }
      }
      for (int kh = 0, t = 0; kh < g.kernel_height; ++kh) {
        for (int kw = 0; kw < g.kernel_width; ++kw, ++t) {
          const unsigned bits = rows_in[kh] & columns_in[kw];
          table.lanes[static_cast<std::size_t>(t) * vectors + v] = static_cast<std::uint16_t>(bits);
        }
      }
    }
  }

  return table;
}

void conv_depthwise_runs(const ConvGeometry& g, const InstructionPath& path, ConvStrategy strategy, const float* input,
                         const float* weight, const float* bias, float* out) {
  const int lanes = path.lanes;
  const int width = g.output_width;
  const int count = g.output_height * width;
  const int vectors = (count + lanes - 1) / lanes;
  const int taps = g.kernel_height * g.kernel_width;
  const std::ptrdiff_t in_plane = static_cast<std::ptrdiff_t>(g.input_height) * g.input_width;
  const RunLayout layout = run_layout(g, lanes);
  const RunTable table = run_table(g, lanes);

  DepthwiseRuns runs{};
  runs.input_plane = in_plane;
  runs.input_height = g.input_height;
  runs.input_width = g.input_width;
  runs.out_group_size = g.out_group_size;
  runs.count = count;
  runs.width = width;
  runs.taps = taps;
  runs.offsets = layout.offsets.data();
  runs.lanes = table.lanes.data();
  runs.stretches = table.stretches.data();
  runs.stretch_count = static_cast<int>(table.stretches.size());
  runs.vectors = vectors;
  // Input planes [first, end) of the groups from `group` on, with their
  // output planes.
  const auto run_groups = [&](const float* planes, int n, int group, int groups) {
    const int first_out = group * g.out_group_size;
    runs.input = planes;
    runs.planes = groups * g.out_group_size;
    runs.weight = weight + static_cast<std::ptrdiff_t>(first_out) * taps;
    runs.bias = bias + first_out;
    runs.out = out + (static_cast<std::ptrdiff_t>(n) * g.out_channels + first_out) * count;
    path.conv->depthwise_runs(runs);
  };
  std::vector<float> scratch;
  if (strategy == ConvStrategy::DEPTHWISE_RUNS_PHASES) {
    // The phase planes, zero where no input element falls, with room for
    // whole vectors around them.
    scratch.assign(static_cast<std::size_t>(layout.highest - layout.lowest), 0.0f);
    runs.split_rows = g.stride_height;
    runs.split_columns = g.stride_width;
    runs.phase_height = layout.phase_height;
    runs.phases = scratch.data() - layout.lowest;
  }
  if (strategy != ConvStrategy::DEPTHWISE_RUNS_EDGE_COPIES) {
    for (int n = 0; n < g.batch_size; ++n) run_groups(input_plane(g, input, n, 0), n, 0, g.groups);
    return;
  }
  // Loads that read whole vectors: the planes whose vectors would leave the
  // input buffer (at its start and its end) are read from a copy with room
  // around it, the others in place.
  const long long total = static_cast<long long>(g.batch_size) * g.in_channels * in_plane;
  const long long lowest = layout.lowest, highest = layout.highest;
  const auto in_buffer = [&](long long plane) {
    return plane * in_plane + lowest >= 0 && plane * in_plane + highest <= total;
  };
  for (int n = 0; n < g.batch_size; ++n) {
    int group = 0;
    while (group < g.groups) {
      const long long plane = static_cast<long long>(n) * g.in_channels;
      int end = group;
      while (end < g.groups && in_buffer(plane + end)) ++end;
      if (end > group) {
        run_groups(input_plane(g, input, n, group), n, group, end - group);
        group = end;
        continue;
      }
      scratch.assign(static_cast<std::size_t>(highest - lowest), 0.0f);
      const float* from = input_plane(g, input, n, group);
      std::copy(from, from + std::clamp<long long>(highest, 0, in_plane), scratch.begin() - lowest);
      run_groups(scratch.data() - lowest, n, group, 1);
      ++group;
    }
  }
}

}  // namespace

ConvStrategy depthwise_strategy(const ConvGeometry& g, const InstructionPath& path) {
  if (runs_tabled(g, path)) {
    const RunLayout layout = run_layout(g, path.lanes);
    if (runs_apply(g, path, layout)) {
      if (layout.split) return ConvStrategy::DEPTHWISE_RUNS_PHASES;
      // Whole vectors stay inside the input buffer when those of its first
      // plane start inside it and those of its last end inside it.
      const long long in_plane = static_cast<long long>(g.input_height) * g.input_width;
      if (!path.masked_loads && (layout.lowest < 0 || layout.highest > in_plane)) {
        return ConvStrategy::DEPTHWISE_RUNS_EDGE_COPIES;
      }
      return ConvStrategy::DEPTHWISE_RUNS_IN_PLACE;
    }
  }
  const bool padded = g.padding_left > 0 || g.padding_right > 0 || g.padding_up > 0 || g.padding_down > 0;
  if (!path.masked_loads && padded && padding_is_modest(g)) return ConvStrategy::DEPTHWISE_PLANES_PADDED_COPY;
  return ConvStrategy::DEPTHWISE_PLANES;
}

void conv_depthwise(const ConvGeometry& g, const InstructionPath& path, ConvStrategy strategy, const float* input,
                    const float* weight, const float* bias, float* out) {
  if (strategy != ConvStrategy::DEPTHWISE_PLANES && strategy != ConvStrategy::DEPTHWISE_PLANES_PADDED_COPY) {
    conv_depthwise_runs(g, path, strategy, input, weight, bias, out);
    return;
  }
  const auto plane_in_input = [&](int n, int group) { return input_plane(g, input, n, group); };
  if (strategy == ConvStrategy::DEPTHWISE_PLANES) {
    depthwise_planes(g, path, plane_in_input, weight, bias, out);
    return;
  }
  // Each input plane copied into a zeroed one with its padding, over which
  // every window lies inside: without masked loads the edges of a plane cost
  // far more than its inside.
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
