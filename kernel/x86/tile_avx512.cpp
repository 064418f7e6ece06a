// Built with -mavx512f (see x86.cmake); called only when the CPU has AVX-512F.
#include <immintrin.h>

#include "kernel/x86/tile_kernel.h"
#include "kernel/x86/tile_paths.h"

namespace {

struct Avx512 {
  using Vec = __m512;
  static constexpr int lanes = kAvx512Lanes;
  static Vec load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm512_storeu_ps(p, v); }
  static Vec broadcast(float x) { return _mm512_set1_ps(x); }
  static Vec mul(Vec x, Vec y) { return _mm512_mul_ps(x, y); }
  static Vec add(Vec x, Vec y) { return _mm512_add_ps(x, y); }
};

constexpr int kVectors = kAvx512Columns / Avx512::lanes;

}  // namespace

void tile_block_avx512(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                       const float* start, float* out, std::ptrdiff_t ldo) {
  tile<Avx512, kAvx512BlockRows, kVectors>(k_count, a, lda, b, ldb, start, out, ldo);
}

void tile_row_avx512(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                     const float* start, float* out, std::ptrdiff_t ldo) {
  tile<Avx512, 1, kVectors>(k_count, a, lda, b, ldb, start, out, ldo);
}

void depthwise_avx512(int count, int taps, const float* src, const int* offsets, const float* weight, float start,
                      float* out) {
  depthwise<Avx512>(count, taps, src, offsets, weight, start, out);
}
