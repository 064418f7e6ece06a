#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kernel/x86/conv_columns_kernel.h"
#include "kernel/x86/conv_paths.h"
#include "kernel/x86/term_loops.h"

// The depthwise runs (the DEPTHWISE_RUNS strategies): each output plane one
// run of vectors spanning its rows, over input planes read in place or split
// into phase planes. Beyond the shared vector interface they use run_vectors
// (a chunk's vectors), masked_loads, load_lanes, even_of, odd_of and
// store_range.
namespace {

// The chunk of vectors [v, v + Vectors) of one plane's run, a term at a
// time; Masked when some lane of them reads the padding for some term. The
// last vector of the run stores only the positions it has.
template <typename Isa, int Vectors, bool Masked>
void run_chunk(const DepthwiseRuns& r, const float* in, const float* weight, float start, float* out, int v) {
  using Vec = typename Isa::Vec;
  constexpr int lanes = Isa::lanes;
  Vec acc[Vectors];
#pragma GCC unroll 16
  for (int u = 0; u < Vectors; ++u) acc[u] = Isa::broadcast(start);
  const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(v) * lanes;
  const std::uint16_t* bits = r.lanes + v;
  each_term<Isa>(r.taps, [&](int t, auto order) {
    const Vec w = Isa::broadcast(weight[t]);
    const float* x = moved(in, first + r.offsets[t]);
#pragma GCC unroll 16
    for (int i = 0; i < Vectors; ++i) {
      const int u = order.at(i, Vectors);
      const Vec term = Masked ? Isa::load_lanes(moved(x, u * lanes), bits + u) : Isa::load(x + u * lanes);
      acc[u] = Isa::add_keeping_product_nan(Isa::mul(term, w), acc[u]);
    }
    bits += r.vectors;
  });
#pragma GCC unroll 16
  for (int u = 0; u < Vectors; ++u) {
    const int stored = r.count - static_cast<int>(first) - u * lanes;
    store_lanes<Isa>(out + first + u * lanes, stored < lanes ? stored : lanes, acc[u]);
  }
}

// Vectors [v, end) of one plane's run, all Masked or none: Vectors at a
// time, then the rest in groups of half as many, a quarter, and so on.
template <typename Isa, int Vectors, bool Masked>
void run_vectors(const DepthwiseRuns& r, const float* in, const float* weight, float start, float* out, int v,
                 int end) {
  for (; end - v >= Vectors; v += Vectors) run_chunk<Isa, Vectors, Masked>(r, in, weight, start, out, v);
  if constexpr (Vectors > 1) {
    if (v < end) run_vectors<Isa, Vectors / 2, Masked>(r, in, weight, start, out, v, end);
  }
}

// Input plane `plane` split into the phase planes of r.phases. Phase rows
// are at most a vector long, so the floats of a pair of them fit two
// vectors, split in registers where loads can be masked.
template <typename Isa>
void split_phases(const DepthwiseRuns& r, const float* plane) {
  constexpr int lanes = Isa::lanes;
  const int sw = r.split_columns;
  const std::ptrdiff_t phase_step = static_cast<std::ptrdiff_t>(r.phase_height) * r.width;
  const int evens = std::min((r.input_width + 1) / 2, r.width), odds = std::min(r.input_width / 2, r.width);
  const int floats = evens + odds;
  const std::uint16_t low_lanes = static_cast<std::uint16_t>((1u << std::min(floats, lanes)) - 1);
  const std::uint16_t high_lanes = static_cast<std::uint16_t>((1u << std::max(floats - lanes, 0)) - 1);
  // Input row ih is row i of the phases of row phase a.
  for (int ih = 0, a = 0, i = 0; ih < r.input_height; ++ih) {
    const float* row = plane + static_cast<std::ptrdiff_t>(ih) * r.input_width;
    float* even = r.phases + a * sw * phase_step + static_cast<std::ptrdiff_t>(i) * r.width;
    if (++a == r.split_rows) {
      a = 0;
      ++i;
    }
    if (sw == 1) {
      std::copy(row, row + std::min(r.input_width, r.width), even);
      continue;
    }
    float* odd = even + phase_step;
    if constexpr (Isa::masked_loads) {
      const typename Isa::Vec low = Isa::load_lanes(row, &low_lanes);
      const typename Isa::Vec high = Isa::load_lanes(moved(row, lanes), &high_lanes);
      Isa::store_range(even, evens, Isa::even_of(low, high));
      Isa::store_range(odd, odds, Isa::odd_of(low, high));
    } else {
      for (int k = 0; k < evens; ++k) even[k] = row[2 * k];
      for (int k = 0; k < odds; ++k) odd[k] = row[2 * k + 1];
    }
  }
}

template <typename Isa>
void depthwise_runs(const DepthwiseRuns& r) {
  for (int group = 0; group * r.out_group_size < r.planes; ++group) {
    const float* in = r.input + static_cast<std::ptrdiff_t>(group) * r.input_plane;
    if (r.split_rows > 0) {
      split_phases<Isa>(r, in);
      in = r.phases;
    }
    for (int c = group * r.out_group_size; c < (group + 1) * r.out_group_size; ++c) {
      const float* weight = r.weight + static_cast<std::ptrdiff_t>(c) * r.taps;
      float* out = r.out + static_cast<std::ptrdiff_t>(c) * r.count;
      for (int s = 0; s < r.stretch_count; ++s) {
        const RunStretch& stretch = r.stretches[s];
        if (stretch.masked) {
          run_vectors<Isa, Isa::run_vectors, true>(r, in, weight, r.bias[c], out, stretch.first, stretch.end);
        } else {
          run_vectors<Isa, Isa::run_vectors, false>(r, in, weight, r.bias[c], out, stretch.first, stretch.end);
        }
      }
    }
  }
}

}  // namespace
