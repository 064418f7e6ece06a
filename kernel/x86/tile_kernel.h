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

// Vectors [first, first + Chunks x n) of a depthwise run, Chunks at a time
// while a whole group fits in `vectors`; returns the first vector left.
template <typename Isa, int Chunks>
int depthwise_chunks(int first, int vectors, int taps, const float* src, const int* offsets, const float* weight,
                     float start, float* out) {
  using Vec = typename Isa::Vec;
  constexpr int lanes = Isa::lanes;
  int v = first;
  for (; v + Chunks <= vectors; v += Chunks) {
    const int j = v * lanes;
    Vec acc[Chunks];
#pragma GCC unroll 16
    for (int c = 0; c < Chunks; ++c) acc[c] = Isa::broadcast(start);
    for (int t = 0; t < taps; ++t) {
      const Vec w = Isa::broadcast(weight[t]);
      const float* x = src + offsets[t] + j;
#pragma GCC unroll 16
      for (int c = 0; c < Chunks; ++c) acc[c] = Isa::add(acc[c], Isa::mul(Isa::load(x + c * lanes), w));
    }
#pragma GCC unroll 16
    for (int c = 0; c < Chunks; ++c) Isa::store(out + j + c * lanes, acc[c]);
  }
  return v;
}

// Each lane adds its window's products in tap order. Eight vectors at a time
// keep enough additions in flight; the rest go four, two, one at a time.
template <typename Isa>
void depthwise(int count, int taps, const float* src, const int* offsets, const float* weight, float start,
               float* out) {
  const int vectors = (count + Isa::lanes - 1) / Isa::lanes;
  int v = depthwise_chunks<Isa, 8>(0, vectors, taps, src, offsets, weight, start, out);
  v = depthwise_chunks<Isa, 4>(v, vectors, taps, src, offsets, weight, start, out);
  v = depthwise_chunks<Isa, 2>(v, vectors, taps, src, offsets, weight, start, out);
  depthwise_chunks<Isa, 1>(v, vectors, taps, src, offsets, weight, start, out);
}

}  // namespace
