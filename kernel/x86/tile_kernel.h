#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/x86/tile_paths.h"

// The loops behind every instruction-set path, written against a small
// vector interface: Vec, lanes, load, store, broadcast, mul and add (x86
// operand order pinned: the first operand's NaN is kept), load_range and
// load_even_range (masked lanes read +0.0 and touch no memory), load_even,
// store_range. Included only by the instruction-set sources; everything here
// has internal linkage, so each source keeps its own copy compiled for its
// own target and the linker never mixes them.
namespace {

// Which operand of a tile's multiply is the input, and so comes first.
enum class InputIs { a, b };

// Rows x (Vectors x lanes) accumulators held in registers. Each lane starts
// from its row's start value and adds its products in increasing k, a
// multiply then a separate add.
template <typename Isa, int Rows, int Vectors, InputIs input>
void tile(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb, const float* start,
          float* out, std::ptrdiff_t ldo) {
  using Vec = typename Isa::Vec;
  constexpr int lanes = Isa::lanes;
  Vec acc[Rows][Vectors];
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
    const Vec first = Isa::broadcast(start[r]);
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) acc[r][v] = first;
  }
  for (int k = 0; k < k_count; ++k) {
    Vec x[Vectors];
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) x[v] = Isa::load(b + v * lanes);
#pragma GCC unroll 16
    for (int r = 0; r < Rows; ++r) {
      const Vec w = Isa::broadcast(a[r * lda + k]);
#pragma GCC unroll 16
      for (int v = 0; v < Vectors; ++v) {
        const Vec product = input == InputIs::b ? Isa::mul(x[v], w) : Isa::mul(w, x[v]);
        acc[r][v] = Isa::add(acc[r][v], product);
      }
    }
    b += ldb;
  }
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) Isa::store(out + r * ldo + v * lanes, acc[r][v]);
  }
}

// p moved by `floats` without pointer arithmetic: a masked load's address
// may lie outside the array, only its valid lanes are read.
inline const float* moved(const float* p, std::ptrdiff_t floats) {
  return reinterpret_cast<const float*>(reinterpret_cast<std::uintptr_t>(p) +
                                        static_cast<std::uintptr_t>(floats * std::ptrdiff_t{sizeof(float)}));
}

// The input of one window column of one vector, column stride 1 or 2.
template <typename Isa, int Stride>
typename Isa::Vec load_columns(const float* row, const ColumnTerm& term) {
  if (Stride == 1) return term.whole ? Isa::load(row + term.column) : Isa::load_masked(row, term.column, term.floats);
  return term.whole ? Isa::load_even(row + term.column) : Isa::load_even_masked(row, term.column, term.floats);
}

constexpr int kDepthwiseRows = 8;
// Floats from the last window column's first column that a vector may read.
constexpr int kPrefetchReach = 32;

// The terms of one window row for eight output rows, whose input rows are
// `rows`.
template <typename Isa, int Stride>
inline __attribute__((always_inline)) void depthwise_window_row(typename Isa::Vec (&acc)[kDepthwiseRows],
                                                                const float* const (&rows)[kDepthwiseRows],
                                                                const ColumnTerm* terms, const float* weight,
                                                                int kernel_width) {
  for (int kw = 0; kw < kernel_width; ++kw) {
    const typename Isa::Vec w = Isa::broadcast(weight[kw]);
    const ColumnTerm term = terms[kw];
#pragma GCC unroll 8
    for (int c = 0; c < kDepthwiseRows; ++c) {
      acc[c] = Isa::add(acc[c], Isa::mul(load_columns<Isa, Stride>(rows[c], term), w));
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
      depthwise_window_row<Isa, Stride>(acc, rows, terms, p.weight + kh * p.kernel_width, p.kernel_width);
    }
  } else {
    for (int kh = 0; kh < p.kernel_height; ++kh) {
      const float* rows[kDepthwiseRows];
#pragma GCC unroll 8
      for (int c = 0; c < kDepthwiseRows; ++c) {
        const int ih = p.input_rows[oh[c] * p.kernel_height + kh];
        rows[c] = ih < 0 ? p.zeros : p.channel + static_cast<std::ptrdiff_t>(ih) * p.input_width;
      }
      depthwise_window_row<Isa, Stride>(acc, rows, terms, p.weight + kh * p.kernel_width, p.kernel_width);
    }
  }
  float* out = p.out + p.vector_columns[v];
#pragma GCC unroll 8
  for (int c = 0; c < kDepthwiseRows; ++c) {
    float* o = out + static_cast<std::ptrdiff_t>(oh[c]) * p.output_width;
    if (p.stored_lanes == Isa::lanes) {
      Isa::store(o, acc[c]);
    } else {
      Isa::store_range(o, p.stored_lanes, acc[c]);
    }
  }
}

// Asks for the input that vector v of output rows [first, first + 8) will
// read, a chunk ahead of its use: the chunks read their rows a vector at a
// time, side by side, a pattern the hardware prefetchers follow poorly.
inline void prefetch_chunk(const DepthwisePlane& p, int first, int v) {
  if (first >= p.output_height) return;
  const int last = first + kDepthwiseRows <= p.output_height ? first + kDepthwiseRows - 1 : p.output_height - 1;
  const ColumnTerm* terms = p.columns + static_cast<std::ptrdiff_t>(v) * p.kernel_width;
  const int begin = terms[0].column > 0 ? terms[0].column : 0;
  const int end = terms[p.kernel_width - 1].column + kPrefetchReach;
  if (end <= begin) return;
  for (int kh = 0; kh < p.kernel_height; ++kh) {
    for (int oh = first; oh <= last; ++oh) {
      const int ih = p.input_rows[oh * p.kernel_height + kh];
      if (ih < 0) continue;
      const float* row = p.channel + static_cast<std::ptrdiff_t>(ih) * p.input_width;
      for (int c = begin; c < end && c < p.input_width; c += 16) __builtin_prefetch(row + c);
    }
  }
}

// Chunks of eight rows, the last one moved back to end at the last row
// (rows computed twice get the same bits).
template <typename Isa, int Stride>
void depthwise_plane(const DepthwisePlane& p) {
  for (int r = 0; r < p.output_height; r += kDepthwiseRows) {
    const int last_chunk = p.output_height - kDepthwiseRows;
    const int first = r <= last_chunk ? r : last_chunk > 0 ? last_chunk : 0;
    for (int v = 0; v < p.vectors; ++v) {
      prefetch_chunk(p, r + kDepthwiseRows, v);
      depthwise_chunk<Isa, Stride>(p, first, v);
    }
  }
}

template <typename Isa>
void depthwise(const DepthwisePlane& p) {
  if (p.column_stride == 1) {
    depthwise_plane<Isa, 1>(p);
  } else {
    depthwise_plane<Isa, 2>(p);
  }
}

}  // namespace
