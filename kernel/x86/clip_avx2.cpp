// Built with -mavx2 (see x86.cmake); called only when the CPU has AVX2.
#include <immintrin.h>

#include "kernel/x86/clip_kernel.h"

namespace {

struct Avx2 {
  using Vec = __m256;
  static constexpr int lanes = 8;
  static Vec load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm256_storeu_ps(p, v); }
  static Vec broadcast(float x) { return _mm256_set1_ps(x); }
  // Ordered, quiet comparisons; blends copy bits.
  static Vec clip(Vec x, Vec hi, Vec lo) {
    const Vec below = _mm256_blendv_ps(x, lo, _mm256_cmp_ps(x, lo, _CMP_LT_OQ));
    return _mm256_blendv_ps(below, hi, _mm256_cmp_ps(x, hi, _CMP_GT_OQ));
  }
  static void tail(const float* in, float* out, int count, Vec, Vec, float max_val, float min_val) {
    clip_scalar_tail(in, out, count, max_val, min_val);
  }
};

}  // namespace

void clip_avx2(const float* in, float* out, int count, float max_val, float min_val) {
  clip_loop<Avx2>(in, out, count, max_val, min_val);
}
