#pragma once

#include <cstring>

#include "kernel/x86/clip_paths.h"

// The clip loop behind every instruction-set path, over the vector interface
// of kernel/x86/vector_*.h (Vec, lanes, load, store, broadcast, clip).
// Internal linkage: each instruction-set source keeps its own copy compiled
// for its own target.
namespace {

// Four vectors per step keep enough loads in flight; the last values go
// through a vector-sized buffer, so that nothing is read or written past
// `count`.
template <typename Isa>
void clip_loop(const float* in, float* out, int count, float max_val, float min_val) {
  using Vec = typename Isa::Vec;
  constexpr int lanes = Isa::lanes;
  const Vec hi = Isa::broadcast(max_val);
  const Vec lo = Isa::broadcast(min_val);
  int i = 0;
  for (; i + 4 * lanes <= count; i += 4 * lanes) {
    const Vec x0 = Isa::load(in + i), x1 = Isa::load(in + i + lanes), x2 = Isa::load(in + i + 2 * lanes),
              x3 = Isa::load(in + i + 3 * lanes);
    Isa::store(out + i, Isa::clip(x0, hi, lo));
    Isa::store(out + i + lanes, Isa::clip(x1, hi, lo));
    Isa::store(out + i + 2 * lanes, Isa::clip(x2, hi, lo));
    Isa::store(out + i + 3 * lanes, Isa::clip(x3, hi, lo));
  }
  for (; i + lanes <= count; i += lanes) Isa::store(out + i, Isa::clip(Isa::load(in + i), hi, lo));
  if (i < count) {
    const std::size_t bytes = static_cast<std::size_t>(count - i) * sizeof(float);
    float rest[lanes] = {};
    std::memcpy(rest, in + i, bytes);
    Isa::store(rest, Isa::clip(Isa::load(rest), hi, lo));
    std::memcpy(out + i, rest, bytes);
  }
}

}  // namespace
