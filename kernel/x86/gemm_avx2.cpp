// Built with -mavx2 (see x86.cmake); called only when the CPU has AVX2.
#include <immintrin.h>

#include "kernel/x86/gemm_kernel.h"
#include "kernel/x86/tile_paths.h"

namespace {

struct Avx2 {
  using Vec = __m256;
  static constexpr int lanes = kAvx2Lanes;
  static Vec load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm256_storeu_ps(p, v); }
  static Vec zero() { return _mm256_setzero_ps(); }
  static Vec broadcast(float x) { return _mm256_set1_ps(x); }
  // An instruction keeps its first source's NaN when both are NaN. Written
  // out because the compiler may swap the operands of a multiply or add it
  // sees.
  static Vec mul(Vec a, Vec b) {
    Vec product;
    asm("vmulps %2, %1, %0" : "=x"(product) : "x"(a), "x"(b));
    return product;
  }
  static Vec add(Vec sum, Vec p) {
    Vec total;
    asm("vaddps %2, %1, %0" : "=x"(total) : "x"(sum), "x"(p));
    return total;
  }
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

constexpr int kVectors = kAvx2Columns / Avx2::lanes;

}  // namespace

void gemm_rows_avx2(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                    float* out, std::ptrdiff_t ldo) {
  gemm_rows<Avx2, kVectors>(rows, k_count, a, lda, b, ldb, out, ldo);
}

void gemm_transposed_avx2(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* const* w_rows,
                          float* out, std::ptrdiff_t ldo) {
  gemm_transposed<Avx2>(rows, k_count, a, lda, w_rows, out, ldo);
}
