// Built with -mavx2 (see x86.cmake); called only when the CPU has AVX2.
#include <immintrin.h>

#include "kernel/x86/conv_columns_kernel.h"
#include "kernel/x86/conv_depthwise_plane_kernel.h"
#include "kernel/x86/conv_depthwise_runs_kernel.h"
#include "kernel/x86/conv_direct_kernel.h"
#include "kernel/x86/conv_paths.h"
#include "kernel/x86/conv_pointwise_kernel.h"
#include "kernel/x86/path_sizes.h"
#include "kernel/x86/vector_avx2.h"

namespace {

// The shared vector interface with what the convolution loops add to it.
struct ConvAvx2 : Avx2 {
  // Output rows and vectors of a depthwise chunk: 8 accumulators.
  static constexpr int depthwise_rows = 4;
  static constexpr int depthwise_vectors = 2;
  // Whether loads can leave lanes out without touching their memory.
  static constexpr bool masked_loads = true;
  // Vectors of a depthwise run chunk.
  static constexpr int run_vectors = 8;

  // All ones in the lanes whose bit is set in the low eight of `bits`.
  static __m256i lane_mask(unsigned bits) {
    const __m256i lane_bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(static_cast<int>(bits)), lane_bit), lane_bit);
  }
  static Vec load_masked(const float* row, std::ptrdiff_t column, unsigned floats) {
    return _mm256_maskload_ps(moved(row, column), lane_mask(floats));
  }
  static Vec load_masked(const float* row, const ColumnTerm& t) { return load_masked(row, t.column, t.floats); }
  static Vec load_lanes(const float* p, const std::uint16_t* bits) {
    return _mm256_maskload_ps(p, _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneMasks<lanes>.lanes[*bits])));
  }
  static Vec even_of(Vec low, Vec high) {
    // 0x88 takes floats 0 and 2 of each 128-bit half of both; 0xD8 puts the
    // four pairs back in order.
    const Vec pairs = _mm256_shuffle_ps(low, high, 0x88);
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(pairs), 0xD8));
  }
  static Vec odd_of(Vec low, Vec high) {
    // 0xDD takes floats 1 and 3 of each 128-bit half of both.
    const Vec pairs = _mm256_shuffle_ps(low, high, 0xDD);
    return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(pairs), 0xD8));
  }
  static Vec load_even(const float* p) { return even_of(_mm256_loadu_ps(p), _mm256_loadu_ps(p + lanes)); }
  static Vec load_even_masked(const float* row, const ColumnTerm& t) {
    return even_of(load_masked(row, t.column, t.floats), load_masked(row, t.column + lanes, t.floats >> lanes));
  }
  static void store_range(float* p, int count, Vec v) { _mm256_maskstore_ps(p, lane_mask((1u << count) - 1), v); }
};

constexpr int kVectors = kAvx2Columns / ConvAvx2::lanes;

}  // namespace

extern const ConvKernels kAvx2ConvKernels{position_tiles<ConvAvx2, kAvx2BlockRows, kVectors, false>(),
                                          position_tiles<ConvAvx2, kAvx2BlockRows, kVectors, true>(),
                                          depthwise<ConvAvx2>, depthwise_runs<ConvAvx2>,
                                          direct<ConvAvx2, kAvx2DirectRows>};
