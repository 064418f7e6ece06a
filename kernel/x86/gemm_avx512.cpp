// Built with -mavx512f (see x86.cmake); called only when the CPU has AVX-512F.
#include "kernel/x86/gemm_kernel.h"
#include "kernel/x86/vector_avx512.h"

void gemm_rows_avx512(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                      float* out, std::ptrdiff_t ldo) {
  // Row counts 1 to 8 each get their own tile of two 16-lane vectors (32 columns); gemm_rows
  // recurses down to the tile that matches rows.
  gemm_rows<Avx512, kAvx512BlockRows, kAvx512Columns / Avx512::lanes>(rows, k_count, a, lda, b, ldb, out, ldo);
}

void gemm_transposed_avx512(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* const* w_rows,
                            float* out, std::ptrdiff_t ldo) {
  // Up to kGemmStreamRows (4) rows, one 16-lane vector wide.
  gemm_transposed<Avx512>(rows, k_count, a, lda, w_rows, out, ldo);
}
