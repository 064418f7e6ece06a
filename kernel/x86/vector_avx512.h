#pragma once

// The AVX-512 vector interface that the clip, gemm and convolution loops are
// written against. Include only from sources built with -mavx512f (see
// x86.cmake).
#include <immintrin.h>

#include "kernel/x86/path_sizes.h"

// The struct has internal linkage, as has every loop template over it: each
// source that includes this header is compiled with its own target flags,
// and a function with external linkage compiled under two sets of flags
// would be one function to the linker, which could keep the copy with the
// wider instructions for a caller on a narrower CPU.
namespace {

struct Avx512 {
  using Vec = __m512;
  static constexpr int lanes = kAvx512Lanes;
  static Vec load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm512_storeu_ps(p, v); }
  static Vec zero() { return _mm512_setzero_ps(); }
  static Vec broadcast(float x) { return _mm512_set1_ps(x); }
  // An instruction keeps its first source's NaN when both are NaN. The
  // multiply and adds are written out because the compiler may swap the
  // operands of one it sees. The assembly is in AT&T order, destination
  // last: "vmulps %2, %1, %0" computes %0 = %1 x %2, %1 the first source.
  //
  // a x b, keeping a's NaN.
  static Vec mul(Vec a, Vec b) {
    Vec product;
    asm("vmulps %2, %1, %0" : "=v"(product) : "v"(a), "v"(b));
    return product;
  }
  // sum + p, keeping the sum's NaN, written over the sum.
  static Vec add(Vec sum, Vec p) {
    asm("vaddps %1, %0, %0" : "+v"(sum) : "v"(p));
    return sum;
  }
  // p + sum, keeping the product's NaN, written over the sum.
  static Vec add_keeping_product_nan(Vec p, Vec sum) {
    asm("vaddps %0, %1, %0" : "+v"(sum) : "v"(p));
    return sum;
  }
  // The sum stays in its register: the loops over terms take one at a time.
  static constexpr bool terms_in_pairs = false;
  // x > hi ? hi : x < lo ? lo : x, by ordered, quiet comparisons and masked
  // moves, which copy bits.
  static Vec clip(Vec x, Vec hi, Vec lo) {
    const Vec below = _mm512_mask_mov_ps(x, _mm512_cmp_ps_mask(x, lo, _CMP_LT_OQ), lo);
    return _mm512_mask_mov_ps(below, _mm512_cmp_ps_mask(x, hi, _CMP_GT_OQ), hi);
  }
  // Sixteen rows transposed in four rounds of sixteen shuffles, none of
  // which overwrites its sources, so that no register copies go between
  // them. (The masked forms with every lane set are the plain instructions;
  // the unmasked intrinsics start from an undefined vector, which some
  // compilers warn about.)
  static void transpose(Vec* r) {
    constexpr __mmask16 all = 0xFFFF;
    Vec t[16], u[16];
    for (int i = 0; i < 16; i += 2) {
      t[i] = _mm512_mask_unpacklo_ps(r[i], all, r[i], r[i + 1]);
      t[i + 1] = _mm512_mask_unpackhi_ps(r[i], all, r[i], r[i + 1]);
    }
    for (int i = 0; i < 16; i += 4) {
      u[i] = _mm512_mask_shuffle_ps(t[i], all, t[i], t[i + 2], 0x44);
      u[i + 1] = _mm512_mask_shuffle_ps(t[i], all, t[i], t[i + 2], 0xEE);
      u[i + 2] = _mm512_mask_shuffle_ps(t[i + 1], all, t[i + 1], t[i + 3], 0x44);
      u[i + 3] = _mm512_mask_shuffle_ps(t[i + 1], all, t[i + 1], t[i + 3], 0xEE);
    }
    for (int c = 0; c < 4; ++c) {
      const Vec a0 = _mm512_mask_shuffle_f32x4(u[c], all, u[c], u[4 + c], 0x44);
      const Vec a1 = _mm512_mask_shuffle_f32x4(u[c], all, u[c], u[4 + c], 0xEE);
      const Vec a2 = _mm512_mask_shuffle_f32x4(u[8 + c], all, u[8 + c], u[12 + c], 0x44);
      const Vec a3 = _mm512_mask_shuffle_f32x4(u[8 + c], all, u[8 + c], u[12 + c], 0xEE);
      r[c] = _mm512_mask_shuffle_f32x4(a0, all, a0, a2, 0x88);
      r[4 + c] = _mm512_mask_shuffle_f32x4(a0, all, a0, a2, 0xDD);
      r[8 + c] = _mm512_mask_shuffle_f32x4(a1, all, a1, a3, 0x88);
      r[12 + c] = _mm512_mask_shuffle_f32x4(a1, all, a1, a3, 0xDD);
    }
  }
};

}  // namespace
