// Built with -mavx512f (see x86.cmake); called only when the CPU has AVX-512F.
#include <immintrin.h>

#include "kernel/x86/clip_kernel.h"

namespace {

struct Avx512 {
  using Vec = __m512;
  static constexpr int lanes = 16;
  static Vec load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm512_storeu_ps(p, v); }
  static Vec broadcast(float x) { return _mm512_set1_ps(x); }
  // Ordered, quiet comparisons; masked moves copy bits.
  static Vec clip(Vec x, Vec hi, Vec lo) {
    const Vec below = _mm512_mask_mov_ps(x, _mm512_cmp_ps_mask(x, lo, _CMP_LT_OQ), lo);
    return _mm512_mask_mov_ps(below, _mm512_cmp_ps_mask(x, hi, _CMP_GT_OQ), hi);
  }
  // Masked loads and stores touch only the `count` lanes.
  static void tail(const float* in, float* out, int count, Vec hi, Vec lo, float, float) {
    if (count == 0) return;
    const __mmask16 lanes_left = static_cast<__mmask16>((1u << count) - 1);
    _mm512_mask_storeu_ps(out, lanes_left, clip(_mm512_maskz_loadu_ps(lanes_left, in), hi, lo));
  }
};

}  // namespace

void clip_avx512(const float* in, float* out, int count, float max_val, float min_val) {
  clip_loop<Avx512>(in, out, count, max_val, min_val);
}
