// Built with -mavx512f (see x86.cmake); called only when the CPU has AVX-512F.
#include <immintrin.h>

#include "kernel/x86/tile_kernel.h"
#include "kernel/x86/tile_paths.h"
#include "kernel/x86/window_kernel.h"

namespace {

// The AVX-512F vector interface: sixteen-float vectors with the masked loads and stores and the
// even-lane selection used by the window and depthwise loops.
struct Avx512 {
  using Vec = __m512;
  static constexpr int lanes = kAvx512Lanes;
  // Output rows and vectors of a depthwise chunk: 16 accumulators.
  static constexpr int depthwise_rows = 8;
  static constexpr int depthwise_vectors = 2;
  static Vec load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm512_storeu_ps(p, v); }
  static Vec broadcast(float x) { return _mm512_set1_ps(x); }
  static Vec mul(Vec x, Vec y) { return vex_mul(x, y); }
  static Vec add(Vec x, Vec y) { return vex_add(x, y); }

  static Vec load_masked(const float* row, const ColumnTerm& t) {
    // The low 16 bits of t.floats choose the lanes read; the other lanes come back +0.0 and their
    // memory is not accessed.
    return _mm512_maskz_loadu_ps(static_cast<__mmask16>(t.floats), moved(row, t.column));
  }
  static Vec even_of(Vec low, Vec high) {
    // Indices 0 to 15 pick from low and 16 to 31 from high, so lane i gets float 2i of the 32
    // floats taken as low then high.
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    return _mm512_permutex2var_ps(low, evens, high);
  }
  static Vec load_even(const float* p) { return even_of(_mm512_loadu_ps(p), _mm512_loadu_ps(p + lanes)); }
  // Bits 0 to 15 of t.floats mask the first 16 floats and bits 16 to 31 the next 16, so bit f
  // stands for float f from t.column.
  static Vec load_even_masked(const float* row, const ColumnTerm& t) {
    return even_of(_mm512_maskz_loadu_ps(static_cast<__mmask16>(t.floats), moved(row, t.column)),
                   _mm512_maskz_loadu_ps(static_cast<__mmask16>(t.floats >> lanes), moved(row, t.column + lanes)));
  }
  static void store_range(float* p, int count, Vec v) {
    // The mask keeps the low count bits: count 5 gives 0x1F and writes only lanes 0 to 4.
    _mm512_mask_storeu_ps(p, static_cast<__mmask16>((1u << count) - 1), v);
  }
};

constexpr int kVectors = kAvx512Columns / Avx512::lanes;

}  // namespace

void tile_block_avx512(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                       const float* start, float* out, std::ptrdiff_t ldo) {
  tile<Avx512, kAvx512BlockRows, kVectors, InputIs::a>(k_count, a, lda, b, ldb, start, out, ldo);
}

void tile_row_avx512(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                     const float* start, float* out, std::ptrdiff_t ldo) {
  tile<Avx512, 1, kVectors, InputIs::a>(k_count, a, lda, b, ldb, start, out, ldo);
}

// These convolution tiles pass InputIs::b, the gemm tiles above InputIs::a: two-vector and
// one-vector tiles, each as a block and as a single row.
extern const ConvKernels kAvx512ConvKernels{tile<Avx512, kAvx512BlockRows, kVectors, InputIs::b>,
                                            tile<Avx512, 1, kVectors, InputIs::b>,
                                            tile<Avx512, kAvx512BlockRows, 1, InputIs::b>,
                                            tile<Avx512, 1, 1, InputIs::b>,
                                            depthwise<Avx512>,
                                            direct<Avx512, kAvx512DirectRows>};
