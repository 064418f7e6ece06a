#pragma once

#include <immintrin.h>

#include <cstddef>

#include "kernel/x86/tile_paths.h"

// The tile loops behind every instruction-set path, written against a small
// vector interface: Vec, lanes, load, store, broadcast, mul and add (the
// operand order pinned: x86 keeps the first operand's NaN). Included only by
// the instruction-set sources; everything here has internal linkage, so each
// source keeps its own copy compiled for its own target and the linker never
// mixes them.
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
  for (int k = 0; k < t.k_count; ++k) {
    if constexpr (Ahead) {
      prefetch_stream(t.ahead[0], k, t.ahead_step[0]);
      prefetch_stream(t.ahead[1], k, t.ahead_step[1]);
    }
    Vec x[Vectors];
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) x[v] = Isa::load(b + v * lanes);
#pragma GCC unroll 16
    for (int r = 0; r < Rows; ++r) {
      const Vec w = Isa::broadcast(a[r * t.weight_stride + k]);
#pragma GCC unroll 16
      for (int v = 0; v < Vectors; ++v) {
        acc[r][v] = Isa::add(acc[r][v], Isa::mul(x[v], w));
      }
    }
    b += t.input_stride;
  }
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) Isa::store(out + r * out_stride + v * lanes, acc[r][v]);
  }
}

}  // namespace
