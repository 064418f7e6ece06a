// Built with -mavx512f (see x86.cmake); called only when the CPU has AVX-512F.
#include <immintrin.h>

#include "kernel/x86/conv_columns_kernel.h"
#include "kernel/x86/conv_depthwise_plane_kernel.h"
#include "kernel/x86/conv_depthwise_runs_kernel.h"
#include "kernel/x86/conv_direct_kernel.h"
#include "kernel/x86/conv_paths.h"
#include "kernel/x86/conv_pointwise_kernel.h"
#include "kernel/x86/path_sizes.h"
#include "kernel/x86/vector_avx512.h"

namespace {

// The shared vector interface with what the convolution loops add to it.
struct ConvAvx512 : Avx512 {
  // Output rows and vectors of a depthwise chunk: 16 accumulators.
  static constexpr int depthwise_rows = 8;
  static constexpr int depthwise_vectors = 2;
  // Whether loads can leave lanes out without touching their memory.
  static constexpr bool masked_loads = true;
  // Vectors of a depthwise run chunk.
  static constexpr int run_vectors = 8;

  static Vec load_masked(const float* row, const ColumnTerm& t) {
    return _mm512_maskz_loadu_ps(static_cast<__mmask16>(t.floats), moved(row, t.column));
  }
  // The mask goes from the table straight into a mask register (kmovw from
  // memory). _load_mask16 only reads through its pointer, but is declared
  // with a pointer to non-const: hence the const_cast.
  static Vec load_lanes(const float* p, const std::uint16_t* bits) {
    return _mm512_maskz_loadu_ps(_load_mask16(const_cast<__mmask16*>(bits)), p);
  }
  static Vec even_of(Vec low, Vec high) {
    const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    return _mm512_permutex2var_ps(low, evens, high);
  }
  static Vec odd_of(Vec low, Vec high) {
    const __m512i odds = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    return _mm512_permutex2var_ps(low, odds, high);
  }
  static Vec load_even(const float* p) { return even_of(_mm512_loadu_ps(p), _mm512_loadu_ps(p + lanes)); }
  static Vec load_even_masked(const float* row, const ColumnTerm& t) {
    return even_of(_mm512_maskz_loadu_ps(static_cast<__mmask16>(t.floats), moved(row, t.column)),
                   _mm512_maskz_loadu_ps(static_cast<__mmask16>(t.floats >> lanes), moved(row, t.column + lanes)));
  }
  static void store_range(float* p, int count, Vec v) {
    _mm512_mask_storeu_ps(p, static_cast<__mmask16>((1u << count) - 1), v);
  }
};

constexpr int kVectors = kAvx512Columns / ConvAvx512::lanes;

}  // namespace

extern const ConvKernels kAvx512ConvKernels{
    position_tiles<ConvAvx512, kAvx512BlockRows, kVectors, false>(),
    position_tiles<ConvAvx512, kAvx512BlockRows, kVectors, true>(),
    depthwise<ConvAvx512>,
    depthwise_runs<ConvAvx512>,
    direct<ConvAvx512, kAvx512DirectRows>,
    channel_tile<ConvAvx512, kAvx512ChannelVectors, kAvx512ChannelPositions>,
    channel_tile<ConvAvx512, kAvx512ChannelVectors, kAvx512ChannelNarrowPositions>,
    pack_channels<ConvAvx512, kAvx512ChannelVectors * ConvAvx512::lanes>,
    kAvx512ChannelVectors,
    kAvx512ChannelPositions,
    kAvx512ChannelNarrowPositions};
