// Built with the baseline x86-64 flags: SSE2 is the floor every x86-64 CPU has.
#include <immintrin.h>

#include "kernel/x86/gemm_kernel.h"
#include "kernel/x86/tile_paths.h"

namespace {

struct Sse2 {
  using Vec = __m128;
  static constexpr int lanes = kSse2Lanes;
  static Vec load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm_storeu_ps(p, v); }
  static Vec zero() { return _mm_setzero_ps(); }
  static Vec broadcast(float x) { return _mm_set1_ps(x); }
  // The destination is the first source, whose NaN an instruction keeps when
  // both are NaN. Written out because the compiler may swap the operands of
  // a multiply or add it sees.
  static Vec mul(Vec a, Vec b) {
    asm("mulps %1, %0" : "+x"(a) : "x"(b));
    return a;
  }
  static Vec add(Vec sum, Vec p) {
    asm("addps %1, %0" : "+x"(sum) : "x"(p));
    return sum;
  }
  static void transpose(Vec* t) { _MM_TRANSPOSE4_PS(t[0], t[1], t[2], t[3]); }
};

constexpr int kVectors = kSse2Columns / Sse2::lanes;

}  // namespace

void gemm_rows_sse2(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                    float* out, std::ptrdiff_t ldo) {
  gemm_rows<Sse2, kVectors>(rows, k_count, a, lda, b, ldb, out, ldo);
}

void gemm_transposed_sse2(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* const* w_rows,
                          float* out, std::ptrdiff_t ldo) {
  gemm_transposed<Sse2>(rows, k_count, a, lda, w_rows, out, ldo);
}
