#pragma once

#include <immintrin.h>

#include <cstddef>

#include "kernel/x86/conv_paths.h"
#include "kernel/x86/term_loops.h"

// The pointwise tiles (the POINTWISE strategies): tiles across output
// positions on every path, and the tiles across output channels with the
// packing of their weights on the paths that have them. They use the shared
// vector interface; the channel tiles also zero and transpose (a square of
// lanes x lanes floats) and store_range.
namespace {

// Asks for the lines of Rows rows of Floats floats from p, `stride` apart,
// for writing.
template <int Rows, int Floats>
void prefetch_for_writing(const float* p, std::ptrdiff_t stride) {
  constexpr int line = 64 / sizeof(float);
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
    // The first float of each line the row touches, and its last float.
#pragma GCC unroll 16
    for (int f = 0; f < Floats + line - 1; f += line) {
      __builtin_prefetch(p + r * stride + (f < Floats ? f : Floats - 1), 1);
    }
  }
}

inline void prefetch_stream(const float* p, int k, std::ptrdiff_t step) {
  _mm_prefetch(reinterpret_cast<const char*>(p + k * step), _MM_HINT_T1);
}

// Rows x (Vectors x lanes) accumulators held in registers, across
// positions. Each lane starts from its row's start value and adds its
// products in increasing k, a multiply then a separate add. Only the Ahead
// tiles follow the two streams.
template <typename Isa, int Rows, int Vectors, bool Ahead>
void tile(const PointwiseTile& t) {
  using Vec = typename Isa::Vec;
  constexpr int lanes = Isa::lanes;
  const float* a = t.weight;
  const float* b = t.input;
  float* out = t.out;
  const std::ptrdiff_t out_stride = t.out_stride;
  Vec acc[Rows][Vectors];
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
    const Vec first = Isa::broadcast(t.start[r]);
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) acc[r][v] = first;
  }
  prefetch_for_writing<Rows, Vectors * lanes>(t.out_ahead, out_stride);
  each_term<Isa>(t.k_count, [&](int k, auto order) {
    if constexpr (Ahead) {
      prefetch_stream(t.ahead[0], k, t.ahead_step[0]);
      prefetch_stream(t.ahead[1], k, t.ahead_step[1]);
    }
    Vec x[Vectors];
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) x[v] = Isa::load(b + v * lanes);
#pragma GCC unroll 16
    for (int i = 0; i < Rows; ++i) {
      const int r = order.at(i, Rows);
      const Vec w = Isa::broadcast(a[r * t.weight_stride + k]);
#pragma GCC unroll 16
      for (int j = 0; j < Vectors; ++j) {
        const int v = order.at(j, Vectors);
        acc[r][v] = Isa::add_keeping_product_nan(Isa::mul(x[v], w), acc[r][v]);
      }
    }
    b += t.input_stride;
  });
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) Isa::store(out + r * out_stride + v * lanes, acc[r][v]);
  }
}

// A path's tiles across positions, BlockRows (or one) by Vectors vectors (or
// one).
template <typename Isa, int BlockRows, int Vectors, bool Ahead>
constexpr PositionTiles position_tiles() {
  return {tile<Isa, BlockRows, Vectors, Ahead>, tile<Isa, 1, Vectors, Ahead>, tile<Isa, BlockRows, 1, Ahead>,
          tile<Isa, 1, 1, Ahead>};
}

// panel[k * Channels + j] = a[j * lda + k] for j < Channels, k < k_count:
// squares of lanes x lanes go through the registers and are transposed there.
template <typename Isa, int Channels>
void pack_channels(int k_count, const float* a, std::ptrdiff_t lda, float* panel) {
  using Vec = typename Isa::Vec;
  constexpr int lanes = Isa::lanes;
  static_assert(Channels % lanes == 0, "whole vectors of channels");
  int k = 0;
  for (; k + lanes <= k_count; k += lanes, panel += lanes * Channels) {
#pragma GCC unroll 4
    for (int j0 = 0; j0 < Channels; j0 += lanes) {
      Vec t[lanes];
#pragma GCC unroll 16
      for (int i = 0; i < lanes; ++i) t[i] = Isa::load(a + (j0 + i) * lda + k);
      Isa::transpose(t);
#pragma GCC unroll 16
      for (int i = 0; i < lanes; ++i) Isa::store(panel + i * Channels + j0, t[i]);
    }
  }
  for (; k < k_count; ++k, panel += Channels) {
    for (int j = 0; j < Channels; ++j) panel[j] = a[j * lda + k];
  }
}

// (Vectors x lanes) output channels x Positions accumulators held in
// registers, the vectors across output channels: lane j of vector v is
// output channel v * lanes + j. Each lane starts from its channel's start
// value and adds its products in increasing k, a multiply then a separate
// add, like the tiles across positions; each vector's accumulators are then
// transposed as a square, padded with zeros, so that each channel's
// positions are stored together. Follows the first stream only.
template <typename Isa, int Vectors, int Positions>
void channel_tile(const PointwiseTile& t) {
  using Vec = typename Isa::Vec;
  constexpr int lanes = Isa::lanes;
  constexpr int channels = Vectors * lanes;
  static_assert(Positions < lanes, "a channel's positions are one part of a vector");
  const float* panel = t.panel;
  const float* b = t.input;
  float* out = t.out;
  const std::ptrdiff_t out_stride = t.out_stride;
  Vec acc[Vectors][Positions];
#pragma GCC unroll 16
  for (int v = 0; v < Vectors; ++v) {
    const Vec first = Isa::load(t.start + v * lanes);
#pragma GCC unroll 16
    for (int p = 0; p < Positions; ++p) acc[v][p] = first;
  }
  prefetch_for_writing<channels, Positions>(t.out_ahead, out_stride);
  for (int k = 0; k < t.k_count; ++k) {
    prefetch_stream(t.ahead[0], k, t.ahead_step[0]);
    Vec w[Vectors];
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) w[v] = Isa::load(panel + v * lanes);
#pragma GCC unroll 16
    for (int p = 0; p < Positions; ++p) {
      const Vec x = Isa::broadcast(b[p]);
#pragma GCC unroll 16
      for (int v = 0; v < Vectors; ++v) acc[v][p] = Isa::add_keeping_product_nan(Isa::mul(x, w[v]), acc[v][p]);
    }
    panel += channels;
    b += t.input_stride;
  }
#pragma GCC unroll 16
  for (int v = 0; v < Vectors; ++v) {
    Vec square[lanes];
#pragma GCC unroll 16
    for (int j = 0; j < lanes; ++j) square[j] = j < Positions ? acc[v][j] : Isa::zero();
    Isa::transpose(square);
#pragma GCC unroll 16
    for (int j = 0; j < lanes; ++j) Isa::store_range(out + (v * lanes + j) * out_stride, Positions, square[j]);
  }
}

}  // namespace
