#pragma once

// The SSE2 vector interface that the clip, gemm and convolution loops are
// written against. Include only from sources built for SSE2 (the x86-64
// baseline).
#include <immintrin.h>

#include "kernel/x86/path_sizes.h"

// The struct has internal linkage, as has every loop template over it: each
// source that includes this header is compiled with its own target flags,
// and a function with external linkage compiled under two sets of flags
// would be one function to the linker, which could keep the copy with the
// wider instructions for a caller on a narrower CPU.
namespace {

struct Sse2 {
  using Vec = __m128;
  static constexpr int lanes = kSse2Lanes;
  static Vec load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm_storeu_ps(p, v); }
  static Vec zero() { return _mm_setzero_ps(); }
  static Vec broadcast(float x) { return _mm_set1_ps(x); }
  // The destination is the first source, whose NaN an instruction keeps when
  // both are NaN. The multiply and adds are written out because the compiler
  // may swap the operands of one it sees. The assembly is in AT&T order,
  // destination last: "mulps %1, %0" computes %0 = %0 x %1.
  //
  // a x b, keeping a's NaN, written over a.
  static Vec mul(Vec a, Vec b) {
    asm("mulps %1, %0" : "+x"(a) : "x"(b));
    return a;
  }
  // sum + p, keeping the sum's NaN, written over the sum.
  static Vec add(Vec sum, Vec p) {
    asm("addps %1, %0" : "+x"(sum) : "x"(p));
    return sum;
  }
  // p + sum, keeping the product's NaN. Written over the product, so that a
  // running sum changes register at every term: the loops over terms take
  // them in pairs (see term_loops.h).
  static Vec add_keeping_product_nan(Vec p, Vec sum) {
    asm("addps %1, %0" : "+x"(p) : "x"(sum));
    return p;
  }
  static constexpr bool terms_in_pairs = true;
  // x > hi ? hi : x < lo ? lo : x, by ordered comparisons and masks: every
  // lane is a bit copy, so no NaN is quieted.
  static Vec clip(Vec x, Vec hi, Vec lo) {
    const Vec below = select(_mm_cmplt_ps(x, lo), lo, x);
    return select(_mm_cmpgt_ps(x, hi), hi, below);
  }
  static void transpose(Vec* t) { _MM_TRANSPOSE4_PS(t[0], t[1], t[2], t[3]); }

 private:
  static Vec select(Vec mask, Vec if_set, Vec otherwise) {
    return _mm_or_ps(_mm_and_ps(mask, if_set), _mm_andnot_ps(mask, otherwise));
  }
};

}  // namespace
