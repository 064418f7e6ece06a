// Built with the baseline x86-64 flags: SSE2 is the floor every x86-64 CPU has.
#include <immintrin.h>

#include "kernel/x86/conv_columns_kernel.h"
#include "kernel/x86/conv_depthwise_plane_kernel.h"
#include "kernel/x86/conv_depthwise_runs_kernel.h"
#include "kernel/x86/conv_direct_kernel.h"
#include "kernel/x86/conv_paths.h"
#include "kernel/x86/conv_pointwise_kernel.h"
#include "kernel/x86/path_sizes.h"
#include "kernel/x86/vector_sse2.h"

namespace {

// The shared vector interface with what the convolution loops add to it.
struct ConvSse2 : Sse2 {
  // Output rows and vectors of a depthwise chunk: 8 accumulators.
  static constexpr int depthwise_rows = 4;
  static constexpr int depthwise_vectors = 2;
  // Whether loads can leave lanes out without touching their memory.
  static constexpr bool masked_loads = false;
  // Vectors of a depthwise run chunk.
  static constexpr int run_vectors = 8;

  // No masked loads before AVX: the lanes read are gathered one by one.
  static Vec load_masked(const float* row, const ColumnTerm& t) { return gather(row, t.column, 1, t.floats); }
  // The whole vector is read; the lanes off get +0.0 (all bits clear).
  static Vec load_lanes(const float* p, const std::uint16_t* bits) {
    return _mm_and_ps(_mm_loadu_ps(p), _mm_load_ps(reinterpret_cast<const float*>(kLaneMasks<lanes>.lanes[*bits])));
  }
  static Vec even_of(Vec low, Vec high) { return _mm_shuffle_ps(low, high, 0x88); }
  static Vec odd_of(Vec low, Vec high) { return _mm_shuffle_ps(low, high, 0xDD); }
  static Vec load_even(const float* p) { return even_of(_mm_loadu_ps(p), _mm_loadu_ps(p + lanes)); }
  static Vec load_even_masked(const float* row, const ColumnTerm& t) { return gather(row, t.column, 2, t.floats); }
  static Vec gather(const float* row, std::ptrdiff_t column, int stride, unsigned floats) {
    float lane[lanes];
    for (int j = 0; j < lanes; ++j) lane[j] = floats >> (j * stride) & 1 ? row[column + j * stride] : 0.0f;
    return _mm_setr_ps(lane[0], lane[1], lane[2], lane[3]);
  }
  static void store_range(float* p, int count, Vec v) {
    alignas(16) float lane[lanes];
    _mm_store_ps(lane, v);
    for (int j = 0; j < count; ++j) p[j] = lane[j];
  }
};

constexpr int kVectors = kSse2Columns / ConvSse2::lanes;

}  // namespace

extern const ConvKernels kSse2ConvKernels{position_tiles<ConvSse2, kSse2BlockRows, kVectors, false>(),
                                          position_tiles<ConvSse2, kSse2BlockRows, kVectors, true>(),
                                          depthwise<ConvSse2>, depthwise_runs<ConvSse2>,
                                          direct<ConvSse2, kSse2DirectRows>};
