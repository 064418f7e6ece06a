#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/x86/conv_paths.h"

// The loads and stores that the depthwise and direct loops share: those
// that leave lanes out, and the table of lane masks that the paths whose
// masked loads take a vector of masks read. Internal linkage, like every
// loop of these headers: each instruction-set source keeps its own copy,
// compiled for its own target.
namespace {

// p moved by `floats` without pointer arithmetic: a masked load's address
// may lie outside the array, only its valid lanes are read.
inline const float* moved(const float* p, std::ptrdiff_t floats) {
  return reinterpret_cast<const float*>(reinterpret_cast<std::uintptr_t>(p) +
                                        static_cast<std::uintptr_t>(floats * std::ptrdiff_t{sizeof(float)}));
}

// All ones in the lanes whose bit is set, for each pattern of Lanes bits:
// masks for the paths whose masked loads take a vector.
template <int Lanes>
struct LaneMasks {
  alignas(4 * Lanes) int lanes[1 << Lanes][Lanes];
};
template <int Lanes>
constexpr LaneMasks<Lanes> lane_masks() {
  LaneMasks<Lanes> masks{};
  for (int bits = 0; bits < 1 << Lanes; ++bits) {
    for (int j = 0; j < Lanes; ++j) masks.lanes[bits][j] = bits >> j & 1 ? -1 : 0;
  }
  return masks;
}
template <int Lanes>
constexpr LaneMasks<Lanes> kLaneMasks = lane_masks<Lanes>();

// The input of one window column for one vector, through Isa::load,
// load_masked, load_even and load_even_masked. Column strides 1 and 2 are
// loaded as vectors; any other (Stride 0) is gathered lane by lane.
template <typename Isa, int Stride>
typename Isa::Vec load_columns(const float* row, const ColumnTerm& term, int stride) {
  if constexpr (Stride == 1) {
    return term.whole ? Isa::load(row + term.column) : Isa::load_masked(row, term);
  } else if constexpr (Stride == 2) {
    return term.whole ? Isa::load_even(row + term.column) : Isa::load_even_masked(row, term);
  } else {
    alignas(64) float lane[Isa::lanes] = {};
    for (int j = 0; j < Isa::lanes; ++j) {
      if (term.lanes >> j & 1) lane[j] = row[term.column + static_cast<std::ptrdiff_t>(j) * stride];
    }
    return Isa::load(lane);
  }
}

// The first `stored` lanes of v: all of them with Isa::store, fewer with
// Isa::store_range.
template <typename Isa>
void store_lanes(float* out, int stored, typename Isa::Vec v) {
  if (stored == Isa::lanes) {
    Isa::store(out, v);
  } else {
    Isa::store_range(out, stored, v);
  }
}

}  // namespace
