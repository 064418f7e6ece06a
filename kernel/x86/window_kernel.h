#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kernel/x86/term_loops.h"
#include "kernel/x86/tile_paths.h"

// The depthwise and direct convolution loops behind every instruction-set
// path, reading the input rows themselves. Written against the vector
// interface of the tiles plus load_masked and load_even_masked (lanes
// without their bit read +0.0 and touch no memory), load_even (every other
// float) and store_range (the first `count` lanes). Internal linkage, like
// the tiles.
namespace {

// p moved by `floats` without pointer arithmetic: a masked load's address
// may lie outside the array, only its valid lanes are read.
inline const float* moved(const float* p, std::ptrdiff_t floats) {
  return reinterpret_cast<const float*>(reinterpret_cast<std::uintptr_t>(p) +
                                        static_cast<std::uintptr_t>(floats * std::ptrdiff_t{sizeof(float)}));
}

// All ones in the lanes whose bit is set, for each pattern of Lanes bits:
// masks for the paths whose masked loads take a vector.
template <int Lanes>
struct LaneMasks {
  alignas(4 * Lanes) int lanes[1 << Lanes][Lanes];
};
template <int Lanes>
constexpr LaneMasks<Lanes> lane_masks() {
  LaneMasks<Lanes> masks{};
  for (int bits = 0; bits < 1 << Lanes; ++bits) {
    for (int j = 0; j < Lanes; ++j) masks.lanes[bits][j] = bits >> j & 1 ? -1 : 0;
  }
  return masks;
}
template <int Lanes>
constexpr LaneMasks<Lanes> kLaneMasks = lane_masks<Lanes>();

// The input of one window column for one vector. Column strides 1 and 2 are
// loaded as vectors; any other (Stride 0) is gathered lane by lane.
template <typename Isa, int Stride>
typename Isa::Vec load_columns(const float* row, const ColumnTerm& term, int stride) {
  if (Stride == 1) return term.whole ? Isa::load(row + term.column) : Isa::load_masked(row, term);
  if (Stride == 2) return term.whole ? Isa::load_even(row + term.column) : Isa::load_even_masked(row, term);
  alignas(64) float lane[Isa::lanes] = {};
  for (int j = 0; j < Isa::lanes; ++j) {
    if (term.lanes >> j & 1) lane[j] = row[term.column + static_cast<std::ptrdiff_t>(j) * stride];
  }
  return Isa::load(lane);
}

template <typename Isa>
void store_lanes(float* out, int stored, typename Isa::Vec v) {
  if (stored == Isa::lanes) {
    Isa::store(out, v);
  } else {
    Isa::store_range(out, stored, v);
  }
}

// The plane's output rows [first, first + Rows), or all of them when it has
// fewer (the last one repeated).
template <int Rows>
void band_rows(const DepthwisePlane& p, int first, int (&oh)[Rows]) {
#pragma GCC unroll 8
  for (int r = 0; r < Rows; ++r) oh[r] = first + r < p.output_height ? first + r : p.output_height - 1;
}

// Input row kh of the window of output row oh, or the row of zeros.
inline const float* window_row(const DepthwisePlane& p, int oh, int kh) {
  const long long ih =
      static_cast<long long>(oh) * p.stride_height + static_cast<long long>(kh) * p.dilation_h - p.padding_up;
  return ih < 0 || ih >= p.input_height ? p.zeros : p.channel + ih * p.input_width;
}

template <typename Isa, int Rows, int Vectors>
void store_chunk(const DepthwisePlane& p, const int (&oh)[Rows], int v, typename Isa::Vec (&acc)[Rows][Vectors]) {
#pragma GCC unroll 8
  for (int r = 0; r < Rows; ++r) {
    float* out = p.out + static_cast<std::ptrdiff_t>(oh[r]) * p.output_width;
#pragma GCC unroll 4
    for (int u = 0; u < Vectors; ++u) store_lanes<Isa>(out + p.vector_columns[v + u], p.stored_lanes, acc[r][u]);
  }
}

// Vectors [v, v + count) (count >= Vectors) of a band of output rows whose
// every window row is an input row, every term of these vectors whole and
// the vectors side by side: each load is a fixed step from its row's first
// one. Vectors at a time, the last group moved back to end at the last
// vector (vectors computed twice get the same bits). Rows x Vectors
// accumulators keep enough additions in flight.
template <typename Isa, int Stride, int Rows, int Vectors>
void depthwise_inside(const DepthwisePlane& p, int first, int v, int count) {
  using Vec = typename Isa::Vec;
  int oh[Rows];
  band_rows(p, first, oh);
  const float* top[Rows];
#pragma GCC unroll 8
  for (int r = 0; r < Rows; ++r) {
    top[r] = window_row(p, oh[r], 0) + p.columns[static_cast<std::ptrdiff_t>(v) * p.kernel_width].column;
  }
  for (int next = 0; next < count; next += Vectors) {
    const int done = next + Vectors <= count ? next : count - Vectors;
    Vec acc[Rows][Vectors];
#pragma GCC unroll 8
    for (int r = 0; r < Rows; ++r) {
#pragma GCC unroll 4
      for (int u = 0; u < Vectors; ++u) acc[r][u] = Isa::broadcast(p.start);
    }
    const std::ptrdiff_t across = static_cast<std::ptrdiff_t>(done) * Isa::lanes * Stride;
    each_term<Isa>(p.kernel_height, p.kernel_width, [](int) {}, [&](int k, int kh, int kw, auto order) {
      const Vec w = Isa::broadcast(p.weight[k]);
      const std::ptrdiff_t at = across + kh * p.window_row_step + static_cast<std::ptrdiff_t>(kw) * p.dilation_w;
#pragma GCC unroll 4
      for (int i = 0; i < Vectors; ++i) {
        const int u = order.at(i, Vectors);
#pragma GCC unroll 8
        for (int j = 0; j < Rows; ++j) {
          const int r = order.at(j, Rows);
          const float* x = top[r] + at + u * Isa::lanes * Stride;
          const Vec term = Stride == 1 ? Isa::load(x) : Isa::load_even(x);
          acc[r][u] = Isa::add_keeping_product_nan(Isa::mul(term, w), acc[r][u]);
        }
      }
    });
    store_chunk<Isa, Rows, Vectors>(p, oh, v + done, acc);
  }
}

// Vectors [v, v + Vectors) of a band of output rows, any of them: window rows
// on the padding read a row of zeros, and each term is loaded as its column
// term says.
template <typename Isa, int Stride, int Rows, int Vectors>
void depthwise_chunk(const DepthwisePlane& p, int first, int v) {
  using Vec = typename Isa::Vec;
  int oh[Rows];
  band_rows(p, first, oh);
  Vec acc[Rows][Vectors];
#pragma GCC unroll 8
  for (int r = 0; r < Rows; ++r) {
#pragma GCC unroll 4
    for (int u = 0; u < Vectors; ++u) acc[r][u] = Isa::broadcast(p.start);
  }
  const ColumnTerm* terms = p.columns + static_cast<std::ptrdiff_t>(v) * p.kernel_width;
  const float* rows[Rows];
  const auto window_rows = [&](int kh) {
#pragma GCC unroll 8
    for (int r = 0; r < Rows; ++r) rows[r] = window_row(p, oh[r], kh);
  };
  each_term<Isa>(p.kernel_height, p.kernel_width, window_rows, [&](int k, int, int kw, auto order) {
    const Vec w = Isa::broadcast(p.weight[k]);
#pragma GCC unroll 4
    for (int i = 0; i < Vectors; ++i) {
      const int u = order.at(i, Vectors);
      const ColumnTerm term = terms[u * p.kernel_width + kw];
#pragma GCC unroll 8
      for (int j = 0; j < Rows; ++j) {
        const int r = order.at(j, Rows);
        const Vec x = load_columns<Isa, Stride>(rows[r], term, p.column_stride);
        acc[r][u] = Isa::add_keeping_product_nan(Isa::mul(x, w), acc[r][u]);
      }
    }
  });
  store_chunk<Isa, Rows, Vectors>(p, oh, v, acc);
}

// Vectors [v, end) of a band, Vectors at a time, the last group moved back
// to end at `end` (vectors computed twice get the same bits); one at a time
// when there are fewer.
template <typename Isa, int Stride, int Rows, int Vectors>
void depthwise_chunks(const DepthwisePlane& p, int first, int v, int end) {
  if (end - v < Vectors) {
    for (; v < end; ++v) depthwise_chunk<Isa, Stride, Rows, 1>(p, first, v);
    return;
  }
  for (int next = v; next < end; next += Vectors) {
    depthwise_chunk<Isa, Stride, Rows, Vectors>(p, first, next + Vectors <= end ? next : end - Vectors);
  }
}

// Bands of Isa::depthwise_rows output rows, the last one moved back to end
// at the last row (rows computed twice get the same bits), in chunks of
// Isa::depthwise_vectors vectors: those that read the padding or lie at the
// row's ends one term at a time, the others in the load-only inner loop.
template <typename Isa, int Stride>
void depthwise_plane(const DepthwisePlane& p) {
  constexpr int rows = Isa::depthwise_rows;
  constexpr int vectors = Isa::depthwise_vectors;
  for (int r = 0; r < p.output_height; r += rows) {
    const int last_band = p.output_height - rows;
    const int first = r <= last_band ? r : last_band > 0 ? last_band : 0;
    const int last = first + rows <= p.output_height ? first + rows - 1 : p.output_height - 1;
    const int a = p.whole_vectors_first, b = p.whole_vectors_end;
    if (Stride == 0 || first < p.inner_rows_first || last >= p.inner_rows_end || b - a < vectors) {
      depthwise_chunks<Isa, Stride, rows, vectors>(p, first, 0, p.vectors);
      continue;
    }
    depthwise_chunks<Isa, Stride, rows, vectors>(p, first, 0, a);
    depthwise_inside<Isa, Stride, rows, vectors>(p, first, a, b - a);
    depthwise_chunks<Isa, Stride, rows, vectors>(p, first, b, p.vectors);
  }
}

template <typename Isa>
void depthwise(const DepthwisePlane& p) {
  if (p.column_stride == 1) {
    depthwise_plane<Isa, 1>(p);
  } else if (p.column_stride == 2) {
    depthwise_plane<Isa, 2>(p);
  } else {
    depthwise_plane<Isa, 0>(p);
  }
}

// Vectors [v, v + Vectors) of one plane's run, a term at a time; Masked
// when some lane of them reads the padding for some term. The last vector
// of the run stores only the positions it has.
template <typename Isa, int Vectors, bool Masked>
void run_chunk(const DepthwiseRuns& r, const float* in, const float* weight, float start, float* out, int v) {
  using Vec = typename Isa::Vec;
  constexpr int lanes = Isa::lanes;
  Vec acc[Vectors];
#pragma GCC unroll 16
  for (int u = 0; u < Vectors; ++u) acc[u] = Isa::broadcast(start);
  const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(v) * lanes;
  const std::uint16_t* bits = r.lanes + v;
  each_term<Isa>(r.taps, [&](int t, auto order) {
    const Vec w = Isa::broadcast(weight[t]);
    const float* x = moved(in, first + r.offsets[t]);
#pragma GCC unroll 16
    for (int i = 0; i < Vectors; ++i) {
      const int u = order.at(i, Vectors);
      const Vec term = Masked ? Isa::load_lanes(moved(x, u * lanes), bits + u) : Isa::load(x + u * lanes);
      acc[u] = Isa::add_keeping_product_nan(Isa::mul(term, w), acc[u]);
    }
    bits += r.vectors;
  });
#pragma GCC unroll 16
  for (int u = 0; u < Vectors; ++u) {
    const int stored = r.count - static_cast<int>(first) - u * lanes;
    store_lanes<Isa>(out + first + u * lanes, stored < lanes ? stored : lanes, acc[u]);
  }
}

// Vectors [v, end) of one plane's run, all Masked or none: Vectors at a
// time, then the rest in groups of half as many, a quarter, and so on.
template <typename Isa, int Vectors, bool Masked>
void run_vectors(const DepthwiseRuns& r, const float* in, const float* weight, float start, float* out, int v,
                 int end) {
  for (; end - v >= Vectors; v += Vectors) run_chunk<Isa, Vectors, Masked>(r, in, weight, start, out, v);
  if constexpr (Vectors > 1) {
    if (v < end) run_vectors<Isa, Vectors / 2, Masked>(r, in, weight, start, out, v, end);
  }
}

// Input plane `plane` split into the phase planes of r.phases. Phase rows
// are at most a vector long, so the floats of a pair of them fit two
// vectors, split in registers where loads can be masked.
template <typename Isa>
void split_phases(const DepthwiseRuns& r, const float* plane) {
  constexpr int lanes = Isa::lanes;
  const int sw = r.split_columns;
  const std::ptrdiff_t phase_step = static_cast<std::ptrdiff_t>(r.phase_height) * r.width;
  const int evens = std::min((r.input_width + 1) / 2, r.width), odds = std::min(r.input_width / 2, r.width);
  const int floats = evens + odds;
  const std::uint16_t low_lanes = static_cast<std::uint16_t>((1u << std::min(floats, lanes)) - 1);
  const std::uint16_t high_lanes = static_cast<std::uint16_t>((1u << std::max(floats - lanes, 0)) - 1);
  // Input row ih is row i of the phases of row phase a.
  for (int ih = 0, a = 0, i = 0; ih < r.input_height; ++ih) {
    const float* row = plane + static_cast<std::ptrdiff_t>(ih) * r.input_width;
    float* even = r.phases + a * sw * phase_step + static_cast<std::ptrdiff_t>(i) * r.width;
    if (++a == r.split_rows) {
      a = 0;
      ++i;
    }
    if (sw == 1) {
      std::copy(row, row + std::min(r.input_width, r.width), even);
      continue;
    }
    float* odd = even + phase_step;
    if constexpr (Isa::masked_loads) {
      const typename Isa::Vec low = Isa::load_lanes(row, &low_lanes);
      const typename Isa::Vec high = Isa::load_lanes(moved(row, lanes), &high_lanes);
      Isa::store_range(even, evens, Isa::even_of(low, high));
      Isa::store_range(odd, odds, Isa::odd_of(low, high));
    } else {
      for (int k = 0; k < evens; ++k) even[k] = row[2 * k];
      for (int k = 0; k < odds; ++k) odd[k] = row[2 * k + 1];
    }
  }
}

template <typename Isa>
void depthwise_runs(const DepthwiseRuns& r) {
  for (int group = 0; group * r.out_group_size < r.planes; ++group) {
    const float* in = r.input + static_cast<std::ptrdiff_t>(group) * r.input_plane;
    if (r.split_rows > 0) {
      split_phases<Isa>(r, in);
      in = r.phases;
    }
    for (int c = group * r.out_group_size; c < (group + 1) * r.out_group_size; ++c) {
      const float* weight = r.weight + static_cast<std::ptrdiff_t>(c) * r.taps;
      float* out = r.out + static_cast<std::ptrdiff_t>(c) * r.count;
      for (int s = 0; s < r.stretch_count; ++s) {
        const RunStretch& stretch = r.stretches[s];
        if (stretch.masked) {
          run_vectors<Isa, Isa::run_vectors, true>(r, in, weight, r.bias[c], out, stretch.first, stretch.end);
        } else {
          run_vectors<Isa, Isa::run_vectors, false>(r, in, weight, r.bias[c], out, stretch.first, stretch.end);
        }
      }
    }
  }
}

// Rows accumulators, as the tile's, with each term's input vector loaded
// from its input row.
template <typename Isa, int Stride, int Rows>
void direct_tile(const DirectTile& t) {
  using Vec = typename Isa::Vec;
  Vec acc[Rows];
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) acc[r] = Isa::broadcast(t.start[r]);
  // The terms row by row: input row i is rows[i], i = ic x kernel_height + kh.
  const float* row = nullptr;
  const auto input_row = [&](int i) { row = t.rows[i]; };
  each_term<Isa>(t.in_group_size * t.kernel_height, t.kernel_width, input_row, [&](int k, int, int kw, auto order) {
    const Vec x = load_columns<Isa, Stride>(row, t.columns[kw], t.column_stride);
#pragma GCC unroll 16
    for (int i = 0; i < Rows; ++i) {
      const int r = order.at(i, Rows);
      const Vec w = Isa::broadcast(t.weight[r * t.weight_stride + k]);
      acc[r] = Isa::add_keeping_product_nan(Isa::mul(x, w), acc[r]);
    }
  });
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) store_lanes<Isa>(t.out + r * t.out_stride, t.stored_lanes, acc[r]);
}

template <typename Isa, int Stride, int DirectRows>
void direct_shaped(const DirectTile& t) {
  if (t.rows_count == DirectRows) {
    direct_tile<Isa, Stride, DirectRows>(t);
  } else if (t.rows_count == 4) {
    direct_tile<Isa, Stride, 4>(t);
  } else {
    direct_tile<Isa, Stride, 1>(t);
  }
}

template <typename Isa, int DirectRows>
void direct(const DirectTile& t) {
  if (t.column_stride == 1) {
    direct_shaped<Isa, 1, DirectRows>(t);
  } else if (t.column_stride == 2) {
    direct_shaped<Isa, 2, DirectRows>(t);
  } else {
    direct_shaped<Isa, 0, DirectRows>(t);
  }
}

}  // namespace
