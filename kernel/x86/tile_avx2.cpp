// Built with -mavx2 (see x86.cmake); called only when the CPU has AVX2.
#include <immintrin.h>

#include "kernel/x86/tile_kernel.h"
#include "kernel/x86/tile_paths.h"

namespace {

// The AVX2 vector interface the tile loops are written against: eight-float vectors, unaligned
// loads and stores, and a multiply and an add kept separate rather than fused.
struct Avx2 {
  using Vec = __m256;
  static constexpr int lanes = kAvx2Lanes;
  static Vec load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm256_storeu_ps(p, v); }
  static Vec broadcast(float x) { return _mm256_set1_ps(x); }
  static Vec mul(Vec x, Vec y) { return _mm256_mul_ps(x, y); }
  static Vec add(Vec x, Vec y) { return _mm256_add_ps(x, y); }
};

// kAvx2Columns / 8 = 16 / 8 = 2 vectors per tile row.
constexpr int kVectors = kAvx2Columns / Avx2::lanes;

}  // namespace

void tile_block_avx2(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                     const float* start, float* out, std::ptrdiff_t ldo) {
  // Block tile: kAvx2BlockRows (4) rows by two vectors, 16 columns.
  tile<Avx2, kAvx2BlockRows, kVectors>(k_count, a, lda, b, ldb, start, out, ldo);
}

void tile_row_avx2(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                   const float* start, float* out, std::ptrdiff_t ldo) {
  // Row tile: the same 16 columns for a single row.
  tile<Avx2, 1, kVectors>(k_count, a, lda, b, ldb, start, out, ldo);
}

void depthwise_avx2(int count, int taps, const float* src, const int* offsets, const float* weight, float start,
                    float* out) {
  depthwise<Avx2>(count, taps, src, offsets, weight, start, out);
}
