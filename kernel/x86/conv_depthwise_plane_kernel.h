#pragma once

#include <cstddef>

#include "kernel/x86/conv_columns_kernel.h"
#include "kernel/x86/conv_paths.h"
#include "kernel/x86/term_loops.h"

// The per-plane depthwise loops (DEPTHWISE_PLANES and its padded copy):
// one output plane a band of output rows at a time, each row in vectors of
// its columns read straight from the input rows. Beyond the shared vector
// interface they use depthwise_rows and depthwise_vectors (a chunk's band
// rows and vectors), load_even, load_masked and load_even_masked (through
// load_columns) and store_range.
namespace {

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
// vector. Rows x Vectors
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
// to end at `end`; one at a time when there are fewer.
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
// at the last row, in chunks of Isa::depthwise_vectors vectors: those that
// read the padding or lie at the row's ends one term at a time, the others
// in the load-only inner loop. A gathered column stride (Stride 0) has no
// fixed step between the vectors' loads, so no inner loop.
template <typename Isa, int Stride>
void depthwise_plane(const DepthwisePlane& p) {
  constexpr int rows = Isa::depthwise_rows;
  constexpr int vectors = Isa::depthwise_vectors;
  for (int r = 0; r < p.output_height; r += rows) {
    const int last_band = p.output_height - rows;
    const int first = r <= last_band ? r : last_band > 0 ? last_band : 0;
    const int last = first + rows <= p.output_height ? first + rows - 1 : p.output_height - 1;
    const int a = p.whole_vectors_first, b = p.whole_vectors_end;
    if constexpr (Stride != 0) {
      if (first >= p.inner_rows_first && last < p.inner_rows_end && b - a >= vectors) {
        depthwise_chunks<Isa, Stride, rows, vectors>(p, first, 0, a);
        depthwise_inside<Isa, Stride, rows, vectors>(p, first, a, b - a);
        depthwise_chunks<Isa, Stride, rows, vectors>(p, first, b, p.vectors);
        continue;
      }
    }
    depthwise_chunks<Isa, Stride, rows, vectors>(p, first, 0, p.vectors);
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

}  // namespace
