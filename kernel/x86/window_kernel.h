#pragma once

#include <cstddef>
#include <cstdint>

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

// The input of one window column for one vector. Column strides 1 and 2 are
// loaded as vectors; any other (Stride 0) is gathered lane by lane.
template <typename Isa, int Stride>
typename Isa::Vec load_columns(const float* row, const ColumnTerm& term, int stride) {
  if (Stride == 1) return term.whole ? Isa::load(row + term.column) : Isa::load_masked(row, term.column, term.floats);
  if (Stride == 2) {
    return term.whole ? Isa::load_even(row + term.column) : Isa::load_even_masked(row, term.column, term.floats);
  }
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

constexpr int kDepthwiseRows = 8;

// The terms of one window row for eight output rows, whose input rows are
// `rows`.
template <typename Isa, int Stride>
inline __attribute__((always_inline)) void depthwise_window_row(typename Isa::Vec (&acc)[kDepthwiseRows],
                                                                const float* const (&rows)[kDepthwiseRows],
                                                                const ColumnTerm* terms, const float* weight,
                                                                const DepthwisePlane& p) {
  for (int kw = 0; kw < p.kernel_width; ++kw) {
    const typename Isa::Vec w = Isa::broadcast(weight[kw]);
    const ColumnTerm term = terms[kw];
#pragma GCC unroll 8
    for (int c = 0; c < kDepthwiseRows; ++c) {
      acc[c] = Isa::add(acc[c], Isa::mul(load_columns<Isa, Stride>(rows[c], term, p.column_stride), w));
    }
  }
}

// Output rows [first, first + 8) of vector v of a depthwise plane, or all
// its rows when it has fewer (the last one repeated). Eight rows keep enough
// additions in flight.
template <typename Isa, int Stride>
void depthwise_chunk(const DepthwisePlane& p, int first, int v) {
  using Vec = typename Isa::Vec;
  int oh[kDepthwiseRows];
#pragma GCC unroll 8
  for (int c = 0; c < kDepthwiseRows; ++c) oh[c] = first + c < p.output_height ? first + c : p.output_height - 1;
  Vec acc[kDepthwiseRows];
#pragma GCC unroll 8
  for (int c = 0; c < kDepthwiseRows; ++c) acc[c] = Isa::broadcast(p.start);
  const ColumnTerm* terms = p.columns + static_cast<std::ptrdiff_t>(v) * p.kernel_width;
  if (first >= p.inner_rows_first && oh[kDepthwiseRows - 1] < p.inner_rows_end) {
    // Every window row is an input row: they follow at fixed steps.
    const float* top[kDepthwiseRows];
#pragma GCC unroll 8
    for (int c = 0; c < kDepthwiseRows; ++c) {
      top[c] = p.channel + static_cast<std::ptrdiff_t>(p.input_rows[oh[c] * p.kernel_height]) * p.input_width;
    }
    for (int kh = 0; kh < p.kernel_height; ++kh) {
      const std::ptrdiff_t down = static_cast<std::ptrdiff_t>(kh) * p.window_row_step;
      const float* rows[kDepthwiseRows];
#pragma GCC unroll 8
      for (int c = 0; c < kDepthwiseRows; ++c) rows[c] = top[c] + down;
      depthwise_window_row<Isa, Stride>(acc, rows, terms, p.weight + kh * p.kernel_width, p);
    }
  } else {
    for (int kh = 0; kh < p.kernel_height; ++kh) {
      const float* rows[kDepthwiseRows];
#pragma GCC unroll 8
      for (int c = 0; c < kDepthwiseRows; ++c) {
        const int ih = p.input_rows[oh[c] * p.kernel_height + kh];
        rows[c] = ih < 0 ? p.zeros : p.channel + static_cast<std::ptrdiff_t>(ih) * p.input_width;
      }
      depthwise_window_row<Isa, Stride>(acc, rows, terms, p.weight + kh * p.kernel_width, p);
    }
  }
  float* out = p.out + p.vector_columns[v];
#pragma GCC unroll 8
  for (int c = 0; c < kDepthwiseRows; ++c) {
    store_lanes<Isa>(out + static_cast<std::ptrdiff_t>(oh[c]) * p.output_width, p.stored_lanes, acc[c]);
  }
}

// Chunks of eight rows, the last one moved back to end at the last row
// (rows computed twice get the same bits).
template <typename Isa, int Stride>
void depthwise_plane(const DepthwisePlane& p) {
  for (int r = 0; r < p.output_height; r += kDepthwiseRows) {
    const int last_chunk = p.output_height - kDepthwiseRows;
    const int first = r <= last_chunk ? r : last_chunk > 0 ? last_chunk : 0;
    for (int v = 0; v < p.vectors; ++v) depthwise_chunk<Isa, Stride>(p, first, v);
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

// Rows x (Vectors x lanes) accumulators, as the tile, with each term's
// input vectors loaded from its input row.
template <typename Isa, int Stride, int Rows, int Vectors>
void direct_tile(const DirectTile& t) {
  using Vec = typename Isa::Vec;
  Vec acc[Rows][Vectors];
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
    const Vec first = Isa::broadcast(t.start[r]);
#pragma GCC unroll 2
    for (int v = 0; v < Vectors; ++v) acc[r][v] = first;
  }
  const float* weight = t.weight;
  const float* const* rows = t.rows;
  for (int ic = 0; ic < t.in_group_size; ++ic) {
    for (int kh = 0; kh < t.kernel_height; ++kh, ++rows) {
      const float* row = *rows;
      for (int kw = 0; kw < t.kernel_width; ++kw, ++weight) {
        Vec x[Vectors];
#pragma GCC unroll 2
        for (int v = 0; v < Vectors; ++v) {
          x[v] = load_columns<Isa, Stride>(row, t.columns[v * t.kernel_width + kw], t.column_stride);
        }
#pragma GCC unroll 16
        for (int r = 0; r < Rows; ++r) {
          const Vec w = Isa::broadcast(weight[r * t.weight_stride]);
#pragma GCC unroll 2
          for (int v = 0; v < Vectors; ++v) acc[r][v] = Isa::add(acc[r][v], Isa::mul(x[v], w));
        }
      }
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
#pragma GCC unroll 2
    for (int v = 0; v < Vectors; ++v) {
      store_lanes<Isa>(t.out + r * t.out_stride + v * Isa::lanes, t.stored_lanes, acc[r][v]);
    }
  }
}

template <typename Isa, int Stride, int BlockRows>
void direct_shaped(const DirectTile& t) {
  if (t.block) {
    if (t.wide) {
      direct_tile<Isa, Stride, BlockRows, 2>(t);
    } else {
      direct_tile<Isa, Stride, BlockRows, 1>(t);
    }
  } else if (t.wide) {
    direct_tile<Isa, Stride, 1, 2>(t);
  } else {
    direct_tile<Isa, Stride, 1, 1>(t);
  }
}

template <typename Isa, int BlockRows>
void direct(const DirectTile& t) {
  if (t.column_stride == 1) {
    direct_shaped<Isa, 1, BlockRows>(t);
  } else if (t.column_stride == 2) {
    direct_shaped<Isa, 2, BlockRows>(t);
  } else {
    direct_shaped<Isa, 0, BlockRows>(t);
  }
}

}  // namespace
