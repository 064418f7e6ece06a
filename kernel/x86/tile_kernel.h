#pragma once

#include <cstddef>

// The one tile loop behind every instruction-set path, written against a
// small vector interface (Vec, lanes, load, store, broadcast, mul, add).
// Included only by the instruction-set sources; everything here has internal
// linkage, so each source keeps its own copy compiled for its own target and
// the linker never mixes them.
namespace {

// Rows x (Vectors x lanes) accumulators held in registers. Each lane starts
// from its row's start value and adds its products in increasing k, a
// multiply then a separate add.
template <typename Isa, int Rows, int Vectors>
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
      for (int v = 0; v < Vectors; ++v) acc[r][v] = Isa::add(acc[r][v], Isa::mul(x[v], w));
    }
    b += ldb;
  }
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) Isa::store(out + r * ldo + v * lanes, acc[r][v]);
  }
}

// `Chunks` vectors at a time, then single vectors: each lane adds its
// window's products in tap order.
template <typename Isa, int Chunks>
void depthwise(int count, int taps, const float* src, const int* offsets, const float* weight, float start,
               float* out) {
  using Vec = typename Isa::Vec;
  constexpr int lanes = Isa::lanes;
  const Vec first = Isa::broadcast(start);
  int j = 0;
  for (; j + Chunks * lanes <= count; j += Chunks * lanes) {
    Vec acc[Chunks];
#pragma GCC unroll 16
    for (int c = 0; c < Chunks; ++c) acc[c] = first;
    for (int t = 0; t < taps; ++t) {
      const Vec w = Isa::broadcast(weight[t]);
      const float* x = src + offsets[t] + j;
#pragma GCC unroll 16
      for (int c = 0; c < Chunks; ++c) acc[c] = Isa::add(acc[c], Isa::mul(Isa::load(x + c * lanes), w));
    }
#pragma GCC unroll 16
    for (int c = 0; c < Chunks; ++c) Isa::store(out + j + c * lanes, acc[c]);
  }
  for (; j < count; j += lanes) {
    Vec acc = first;
    for (int t = 0; t < taps; ++t) {
      acc = Isa::add(acc, Isa::mul(Isa::load(src + offsets[t] + j), Isa::broadcast(weight[t])));
    }
    Isa::store(out + j, acc);
  }
}

}  // namespace
