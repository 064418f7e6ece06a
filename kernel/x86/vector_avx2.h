#pragma once

// The AVX2 vector interface that the clip, gemm and convolution loops are
// written against. Include only from sources built with -mavx2 (see
// x86.cmake).
#include <immintrin.h>

#include "kernel/x86/path_sizes.h"

// The struct has internal linkage, as has every loop template over it: each
// source that includes this header is compiled with its own target flags,
// and a function with external linkage compiled under two sets of flags
// would be one function to the linker, which could keep the copy with the
// wider instructions for a caller on a narrower CPU.
namespace {

struct Avx2 {
  using Vec = __m256;
  static constexpr int lanes = kAvx2Lanes;
  static Vec load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm256_storeu_ps(p, v); }
  static Vec zero() { return _mm256_setzero_ps(); }
  static Vec broadcast(float x) { return _mm256_set1_ps(x); }
  // An instruction keeps its first source's NaN when both are NaN. The
  // multiply and adds are written out because the compiler may swap the
  // operands of one it sees. The assembly is in AT&T order, destination
  // last: "vmulps %2, %1, %0" computes %0 = %1 x %2, %1 the first source.
  //
  // a x b, keeping a's NaN.
  static Vec mul(Vec a, Vec b) {
    Vec product;
    asm("vmulps %2, %1, %0" : "=x"(product) : "x"(a), "x"(b));
    return product;
  }
  // sum + p, keeping the sum's NaN, written over the sum.
  static Vec add(Vec sum, Vec p) {
    asm("vaddps %1, %0, %0" : "+x"(sum) : "x"(p));
    return sum;
  }
  // p + sum, keeping the product's NaN, written over the sum.
  static Vec add_keeping_product_nan(Vec p, Vec sum) {
    asm("vaddps %0, %1, %0" : "+x"(sum) : "x"(p));
    return sum;
  }
  // The sum stays in its register: the loops over terms take one at a time.
  static constexpr bool terms_in_pairs = false;
  // x > hi ? hi : x < lo ? lo : x, by ordered, quiet comparisons and blends,
  // which copy bits.
  static Vec clip(Vec x, Vec hi, Vec lo) {
    const Vec below = _mm256_blendv_ps(x, lo, _mm256_cmp_ps(x, lo, _CMP_LT_OQ));
    return _mm256_blendv_ps(below, hi, _mm256_cmp_ps(x, hi, _CMP_GT_OQ));
  }
  // 4 x 4 blocks inside the 128-bit halves, then the halves exchanged.
  static void transpose(Vec* t) {
    Vec u[8], v[8];
    for (int g = 0; g < 8; g += 4) {
      u[g] = _mm256_unpacklo_ps(t[g], t[g + 1]);
      u[g + 1] = _mm256_unpackhi_ps(t[g], t[g + 1]);
      u[g + 2] = _mm256_unpacklo_ps(t[g + 2], t[g + 3]);
      u[g + 3] = _mm256_unpackhi_ps(t[g + 2], t[g + 3]);
      v[g] = _mm256_shuffle_ps(u[g], u[g + 2], 0x44);
      v[g + 1] = _mm256_shuffle_ps(u[g], u[g + 2], 0xee);
      v[g + 2] = _mm256_shuffle_ps(u[g + 1], u[g + 3], 0x44);
      v[g + 3] = _mm256_shuffle_ps(u[g + 1], u[g + 3], 0xee);
    }
    for (int c = 0; c < 4; ++c) {
      t[c] = _mm256_permute2f128_ps(v[c], v[c + 4], 0x20);
      t[c + 4] = _mm256_permute2f128_ps(v[c], v[c + 4], 0x31);
    }
  }
};

}  // namespace
