// Built with -mavx512f (see x86.cmake); called only when the CPU has AVX-512F.
#include <immintrin.h>

#include "kernel/x86/gemm_kernel.h"
#include "kernel/x86/tile_paths.h"

namespace {

struct Avx512 {
  using Vec = __m512;
  static constexpr int lanes = kAvx512Lanes;
  static Vec load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm512_storeu_ps(p, v); }
  static Vec zero() { return _mm512_setzero_ps(); }
  static Vec broadcast(float x) { return _mm512_set1_ps(x); }
  // An instruction keeps its first source's NaN when both are NaN. Written
  // out because the compiler may swap the operands of a multiply or add it
  // sees.
  static Vec mul(Vec a, Vec b) {
    Vec product;
    asm("vmulps %2, %1, %0" : "=v"(product) : "v"(a), "v"(b));
    return product;
  }
  static Vec add(Vec sum, Vec p) {
    Vec total;
    asm("vaddps %2, %1, %0" : "=v"(total) : "v"(sum), "v"(p));
    return total;
  }
  // Four rounds, d = 1, 2, 4, 8: each swaps bit d of the row index with bit
  // d of the column index between the rows i and i + d.
  template <int d>
  static void swap_index_bit(Vec* t) {
    alignas(64) int low[16], high[16];
    for (int c = 0; c < 16; ++c) {
      low[c] = (c & d) == 0 ? c : 16 + c - d;
      high[c] = (c & d) == 0 ? c + d : 16 + c;
    }
    const __m512i take_low = _mm512_load_si512(low), take_high = _mm512_load_si512(high);
    for (int i = 0; i < 16; ++i) {
      if ((i & d) != 0) continue;
      const Vec lo = t[i], hi = t[i + d];
      t[i] = _mm512_permutex2var_ps(lo, take_low, hi);
      t[i + d] = _mm512_permutex2var_ps(lo, take_high, hi);
    }
  }
  static void transpose(Vec* t) {
    swap_index_bit<1>(t);
    swap_index_bit<2>(t);
    swap_index_bit<4>(t);
    swap_index_bit<8>(t);
  }
};

constexpr int kVectors = kAvx512Columns / Avx512::lanes;

}  // namespace

void gemm_rows_avx512(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                      float* out, std::ptrdiff_t ldo) {
  gemm_rows<Avx512, kVectors>(rows, k_count, a, lda, b, ldb, out, ldo);
}

void gemm_transposed_avx512(int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* const* w_rows,
                            float* out, std::ptrdiff_t ldo) {
  gemm_transposed<Avx512>(rows, k_count, a, lda, w_rows, out, ldo);
}
