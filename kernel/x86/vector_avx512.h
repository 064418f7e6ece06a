#pragma once

// The AVX-512 vector interface that the clip and gemm loops are written
// against. Include only from sources built with -mavx512f (see x86.cmake).
#include <immintrin.h>

#include "kernel/x86/tile_paths.h"

namespace {

struct Avx512 {
  using Vec = __m512;
  static constexpr int lanes = kAvx512Lanes;
  static Vec load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm512_storeu_ps(p, v); }
  static Vec zero() { return _mm512_setzero_ps(); }
  static Vec broadcast(float x) { return _mm512_set1_ps(x); }
  // An instruction keeps its first source's NaN when both are NaN. Written
  // out because the compiler may swap the operands of a multiply or add it
  // sees.
  static Vec mul(Vec a, Vec b) {
    Vec product;
    asm("vmulps %2, %1, %0" : "=v"(product) : "v"(a), "v"(b));
    return product;
  }
  static Vec add(Vec sum, Vec p) {
    asm("vaddps %1, %0, %0" : "+v"(sum) : "v"(p));
    return sum;
  }
  // x > hi ? hi : x < lo ? lo : x, by ordered, quiet comparisons and masked
  // moves, which copy bits.
  static Vec clip(Vec x, Vec hi, Vec lo) {
    const Vec below = _mm512_mask_mov_ps(x, _mm512_cmp_ps_mask(x, lo, _CMP_LT_OQ), lo);
    return _mm512_mask_mov_ps(below, _mm512_cmp_ps_mask(x, hi, _CMP_GT_OQ), hi);
  }
  // Four rounds, d = 1, 2, 4, 8: each swaps bit d of the row index with bit
  // d of the column index between the rows i and i + d.
  static void transpose(Vec* t) {
    swap_index_bit<1>(t);
    swap_index_bit<2>(t);
    swap_index_bit<4>(t);
    swap_index_bit<8>(t);
  }

 private:
  template <int d>
  static void swap_index_bit(Vec* t) {
    alignas(64) int low[16], high[16];
    for (int c = 0; c < 16; ++c) {
      low[c] = (c & d) == 0 ? c : 16 + c - d;
      high[c] = (c & d) == 0 ? c + d : 16 + c;
    }
    const __m512i take_low = _mm512_load_si512(low), take_high = _mm512_load_si512(high);
    for (int i = 0; i < 16; ++i) {
      if ((i & d) != 0) continue;
      const Vec lo = t[i], hi = t[i + d];
      t[i] = _mm512_permutex2var_ps(lo, take_low, hi);
      t[i + d] = _mm512_permutex2var_ps(lo, take_high, hi);
    }
  }
};

}  // namespace
