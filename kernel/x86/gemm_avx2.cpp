// Built with -mavx2 (see x86.cmake); called only when the CPU has AVX2.
#include "kernel/x86/gemm_kernel.h"
#include "kernel/x86/vector_avx2.h"

void gemm_rows_avx2(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                    float* out, std::ptrdiff_t ldo) {
  gemm_rows<Avx2, kAvx2BlockRows, kAvx2Columns / Avx2::lanes>(rows, k_count, a, lda, b, ldb, out, ldo);
}

void gemm_transposed_avx2(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* const* w_rows,
                          float* out, std::ptrdiff_t ldo) {
  gemm_transposed<Avx2>(rows, k_count, a, lda, w_rows, out, ldo);
}
