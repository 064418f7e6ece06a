// Built with the baseline x86-64 flags: SSE2 is the floor every x86-64 CPU has.
#include <immintrin.h>

#include "kernel/x86/tile_kernel.h"
#include "kernel/x86/tile_paths.h"

namespace {

struct Sse2 {
  using Vec = __m128;
  static constexpr int lanes = kSse2Lanes;
  static Vec load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm_storeu_ps(p, v); }
  static Vec broadcast(float x) { return _mm_set1_ps(x); }
  static Vec mul(Vec x, Vec y) { return _mm_mul_ps(x, y); }
  static Vec add(Vec x, Vec y) { return _mm_add_ps(x, y); }
};

constexpr int kVectors = kSse2Columns / Sse2::lanes;

}  // namespace

void tile_block_sse2(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                     const float* start, float* out, std::ptrdiff_t ldo) {
  tile<Sse2, kSse2BlockRows, kVectors>(k_count, a, lda, b, ldb, start, out, ldo);
}

void tile_row_sse2(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                   const float* start, float* out, std::ptrdiff_t ldo) {
  tile<Sse2, 1, kVectors>(k_count, a, lda, b, ldb, start, out, ldo);
}

void depthwise_sse2(int count, int taps, const float* src, const int* offsets, const float* weight, float start,
                    float* out) {
  depthwise<Sse2>(count, taps, src, offsets, weight, start, out);
}
