#pragma once

#include <cstddef>
#include <cstring>

#include "kernel/x86/gemm_paths.h"

// The gemm loops behind every instruction-set path, over the vector
// interface of kernel/x86/vector_*.h: Vec, lanes, load, store, zero,
// broadcast, mul(a, b) keeping a's NaN, add(sum, p) keeping sum's NaN, and
// transpose(Vec[lanes]). Internal linkage: each instruction-set source keeps
// its own copy compiled for its own target.
namespace {

template <typename Isa, int Rows, int Vectors>
void gemm_rows_tile(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb, float* out,
                    std::ptrdiff_t ldo) {
  using Vec = typename Isa::Vec;
  constexpr int lanes = Isa::lanes;
  Vec acc[Rows][Vectors];
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) acc[r][v] = Isa::zero();
  }
  for (int k = 0; k < k_count; ++k) {
    Vec x[Vectors];
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) x[v] = Isa::load(b + v * lanes);
#pragma GCC unroll 16
    for (int r = 0; r < Rows; ++r) {
      const Vec input = Isa::broadcast(a[r * lda + k]);
#pragma GCC unroll 16
      for (int v = 0; v < Vectors; ++v) acc[r][v] = Isa::add(acc[r][v], Isa::mul(input, x[v]));
    }
    b += ldb;
  }
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) Isa::store(out + r * ldo + v * lanes, acc[r][v]);
  }
}

// 1 to MaxRows rows, each count with its own tile.
template <typename Isa, int MaxRows, int Vectors>
void gemm_rows(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
               float* out, std::ptrdiff_t ldo) {
  if constexpr (MaxRows > 1) {
    if (rows < MaxRows) return gemm_rows<Isa, MaxRows - 1, Vectors>(rows, k_count, a, lda, b, ldb, out, ldo);
  }
  gemm_rows_tile<Isa, MaxRows, Vectors>(k_count, a, lda, b, ldb, out, ldo);
}

constexpr int kPrefetchFloats = 8 * 64 / sizeof(float);

// Blocks of lanes x lanes weight values are loaded along the weight's rows
// and transposed, so that t[kk] holds w(k + kk, j) in lane j.
template <typename Isa, int Rows>
void gemm_transposed_tile(int k_count, const float* a, std::ptrdiff_t lda, const float* const* w_rows, float* out,
                          std::ptrdiff_t ldo) {
  using Vec = typename Isa::Vec;
  constexpr int lanes = Isa::lanes;
  Vec acc[Rows];
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) acc[r] = Isa::zero();
  Vec t[lanes];
  int k = 0;
  for (; k + lanes <= k_count; k += lanes) {
#pragma GCC unroll 16
    for (int j = 0; j < lanes; ++j) {
      // Rows side by side are more streams than the hardware prefetcher
      // follows: each asks for its data eight cache lines ahead.
      __builtin_prefetch(w_rows[j] + k + kPrefetchFloats);
      t[j] = Isa::load(w_rows[j] + k);
    }
    Isa::transpose(t);
#pragma GCC unroll 16
    for (int kk = 0; kk < lanes; ++kk) {
#pragma GCC unroll 16
      for (int r = 0; r < Rows; ++r) acc[r] = Isa::add(acc[r], Isa::mul(Isa::broadcast(a[r * lda + k + kk]), t[kk]));
    }
  }
  if (k < k_count) {
    // The last k_count - k terms; the lanes past them are zero and unused.
    const int count = k_count - k;
    for (int j = 0; j < lanes; ++j) {
      float row[lanes] = {};
      std::memcpy(row, w_rows[j] + k, static_cast<std::size_t>(count) * sizeof(float));
      t[j] = Isa::load(row);
    }
    Isa::transpose(t);
    for (int kk = 0; kk < count; ++kk) {
#pragma GCC unroll 16
      for (int r = 0; r < Rows; ++r) acc[r] = Isa::add(acc[r], Isa::mul(Isa::broadcast(a[r * lda + k + kk]), t[kk]));
    }
  }
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) Isa::store(out + r * ldo, acc[r]);
}

template <typename Isa, int MaxRows = kGemmStreamRows>
void gemm_transposed(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* const* w_rows, float* out,
                     std::ptrdiff_t ldo) {
  if constexpr (MaxRows > 1) {
    if (rows < MaxRows) return gemm_transposed<Isa, MaxRows - 1>(rows, k_count, a, lda, w_rows, out, ldo);
  }
  gemm_transposed_tile<Isa, MaxRows>(k_count, a, lda, w_rows, out, ldo);
}

}  // namespace
