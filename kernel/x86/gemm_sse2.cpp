// Built with the baseline x86-64 flags: SSE2 is the floor every x86-64 CPU has.
#include "kernel/x86/gemm_kernel.h"
#include "kernel/x86/vector_sse2.h"

void gemm_rows_sse2(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                    float* out, std::ptrdiff_t ldo) {
  gemm_rows<Sse2, kSse2BlockRows, kSse2Columns / Sse2::lanes>(rows, k_count, a, lda, b, ldb, out, ldo);
}

void gemm_transposed_sse2(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* const* w_rows,
                          float* out, std::ptrdiff_t ldo) {
  gemm_transposed<Sse2>(rows, k_count, a, lda, w_rows, out, ldo);
}
