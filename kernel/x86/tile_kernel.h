#pragma once

#include <cstddef>

#include "kernel/x86/tile_paths.h"

// The tile loop behind every instruction-set path, written against a small
// vector interface: Vec, lanes, load, store, broadcast, mul and add (the
// operand order pinned: x86 keeps the first operand's NaN). Included only by
// the instruction-set sources; everything here has internal linkage, so each
// source keeps its own copy compiled for its own target and the linker never
// mixes them.
namespace {

// The AVX and AVX-512 multiply and add, in assembly so that the compiler
// cannot swap the operands (x86 keeps the first one's NaN). The sum is
// written over its first operand, so a running sum stays in its register.
// "v" is any vector register the source's target flags allow.
template <typename Vec>
Vec vex_mul(Vec x, Vec y) {
  Vec r;
  __asm__("vmulps %2, %1, %0" : "=v"(r) : "v"(x), "v"(y));
  return r;
}

template <typename Vec>
Vec vex_add(Vec x, Vec y) {
  __asm__("vaddps %1, %0, %0" : "+v"(x) : "v"(y));
  return x;
}

// Which operand of a tile's multiply is the input, and so comes first.
enum class InputIs { a, b };

// Rows x (Vectors x lanes) accumulators held in registers. Each lane starts
// from its row's start value and adds its products in increasing k, a
// multiply then a separate add.
template <typename Isa, int Rows, int Vectors, InputIs input>
void tile(int k_count, const float* a, std::ptrdiff_t lda, const float* b, std::ptrdiff_t ldb, const float* start,
          float* out, std::ptrdiff_t ldo) {
  using Vec = typename Isa::Vec;
  constexpr int lanes = Isa::lanes;
  Vec acc[Rows][Vectors];
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
    const Vec first = Isa::broadcast(start[r]);
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) acc[r][v] = first;
  }
  for (int k = 0; k < k_count; ++k) {
    Vec x[Vectors];
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) x[v] = Isa::load(b + v * lanes);
#pragma GCC unroll 16
    for (int r = 0; r < Rows; ++r) {
      const Vec w = Isa::broadcast(a[r * lda + k]);
#pragma GCC unroll 16
      for (int v = 0; v < Vectors; ++v) {
        const Vec product = input == InputIs::b ? Isa::mul(x[v], w) : Isa::mul(w, x[v]);
        acc[r][v] = Isa::add(acc[r][v], product);
      }
    }
    b += ldb;
  }
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) {
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) Isa::store(out + r * ldo + v * lanes, acc[r][v]);
  }
}

}  // namespace
