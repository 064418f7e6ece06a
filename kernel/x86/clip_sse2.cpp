// Built with the baseline x86-64 flags: SSE2 is the floor every x86-64 CPU has.
#include <immintrin.h>

#include "kernel/x86/clip_kernel.h"

namespace {

struct Sse2 {
  using Vec = __m128;
  static constexpr int lanes = 4;
  static Vec load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm_storeu_ps(p, v); }
  static Vec broadcast(float x) { return _mm_set1_ps(x); }
  // Selections by mask copy bits: no lane is computed, so no NaN is quieted.
  static Vec select(Vec mask, Vec if_set, Vec otherwise) {
    return _mm_or_ps(_mm_and_ps(mask, if_set), _mm_andnot_ps(mask, otherwise));
  }
  static Vec clip(Vec x, Vec hi, Vec lo) {
    const Vec below = select(_mm_cmplt_ps(x, lo), lo, x);
    return select(_mm_cmpgt_ps(x, hi), hi, below);
  }
  static void tail(const float* in, float* out, int count, Vec, Vec, float max_val, float min_val) {
    clip_scalar_tail(in, out, count, max_val, min_val);
  }
};

}  // namespace

void clip_sse2(const float* in, float* out, int count, float max_val, float min_val) {
  clip_loop<Sse2>(in, out, count, max_val, min_val);
}
