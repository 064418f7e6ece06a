// Built with the baseline x86-64 flags: SSE2 is the floor every x86-64 CPU has.
#include <immintrin.h>

#include "kernel/x86/tile_kernel.h"
#include "kernel/x86/tile_paths.h"
#include "kernel/x86/window_kernel.h"

namespace {

// SSE2 vector interface for the gemm, convolution and window loops: four floats a vector, with
// operand order fixed by assembly.
struct Sse2 {
  using Vec = __m128;
  static constexpr int lanes = kSse2Lanes;
  // Output rows and vectors of a depthwise chunk: 8 accumulators.
  static constexpr int depthwise_rows = 4;
  static constexpr int depthwise_vectors = 2;
  static Vec load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, Vec v) { _mm_storeu_ps(p, v); }
  static Vec broadcast(float x) { return _mm_set1_ps(x); }
  // In assembly so that the compiler cannot swap the operands.
  static Vec mul(Vec x, Vec y) {
    __asm__("mulps %1, %0" : "+x"(x) : "x"(y));
    return x;
  }
  static Vec add(Vec x, Vec y) {
    __asm__("addps %1, %0" : "+x"(x) : "x"(y));
    return x;
  }

  // No masked loads before AVX: the lanes read are gathered one by one.
  static Vec load_masked(const float* row, const ColumnTerm& t) { return gather(row, t.column, 1, t.floats); }
  // Keeps floats 0 and 2 of each load (shuffle 0x88), giving p[0], p[2], p[4], p[6]; it reads
  // eight floats from p.
  static Vec load_even(const float* p) { return _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + lanes), 0x88); }
  static Vec load_even_masked(const float* row, const ColumnTerm& t) { return gather(row, t.column, 2, t.floats); }
  // Lane j reads row[column + j x stride] only when bit j x stride of `floats` is set; any other
  // lane is +0.0 and reads no memory. For example, stride 2 with floats 0b0101 reads lanes 0 and 1
  // only.
  static Vec gather(const float* row, std::ptrdiff_t column, int stride, unsigned floats) {
    float lane[lanes];
    for (int j = 0; j < lanes; ++j) lane[j] = floats >> (j * stride) & 1 ? row[column + j * stride] : 0.0f;
    return _mm_setr_ps(lane[0], lane[1], lane[2], lane[3]);
  }
  // Goes through an aligned scratch vector so that exactly `count` floats are written at p, none
  // past them.
  static void store_range(float* p, int count, Vec v) {
    alignas(16) float lane[lanes];
    _mm_store_ps(lane, v);
    for (int j = 0; j < count; ++j) p[j] = lane[j];
  }
};

// Vectors per row of a wide tile: 8 columns / 4 lanes = 2.
constexpr int kVectors = kSse2Columns / Sse2::lanes;

}  // namespace

// Four input rows of a, each eight columns wide.
void tile_block_sse2(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                     const float* start, float* out, std::ptrdiff_t ldo) {
  tile<Sse2, kSse2BlockRows, kVectors, InputIs::a>(k_count, a, lda, b, ldb, start, out, ldo);
}

void tile_row_sse2(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb,
                   const float* start, float* out, std::ptrdiff_t ldo) {
  tile<Sse2, 1, kVectors, InputIs::a>(k_count, a, lda, b, ldb, start, out, ldo);
}

// Convolution tiles take b as the input; the narrow ones are one vector (4 columns) wide, and the
// direct tile has 8 rows.
extern const ConvKernels kSse2ConvKernels{tile<Sse2, kSse2BlockRows, kVectors, InputIs::b>,
                                          tile<Sse2, 1, kVectors, InputIs::b>,
                                          tile<Sse2, kSse2BlockRows, 1, InputIs::b>,
                                          tile<Sse2, 1, 1, InputIs::b>,
                                          depthwise<Sse2>,
                                          direct<Sse2, kSse2DirectRows>};
