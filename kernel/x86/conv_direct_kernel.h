#pragma once

#include "kernel/x86/conv_columns_kernel.h"
#include "kernel/x86/conv_paths.h"
#include "kernel/x86/term_loops.h"

// The direct tiles (the DIRECT strategy): a block of output channels over
// one vector of an output row, read straight from the input rows. Beyond the
// shared vector interface they use load_even, load_masked and
// load_even_masked (through load_columns) and store_range.
namespace {

// Rows accumulators, one per output channel of the block, with each term's
// input vector loaded from its input row.
template <typename Isa, int Stride, int Rows>
void direct_tile(const DirectTile& t) {
  using Vec = typename Isa::Vec;
  Vec acc[Rows];
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) acc[r] = Isa::broadcast(t.start[r]);
  // The terms row by row: input row i is rows[i], i = ic x kernel_height + kh.
  const float* row = nullptr;
  const auto input_row = [&](int i) { row = t.rows[i]; };
  each_term<Isa>(t.in_group_size * t.kernel_height, t.kernel_width, input_row, [&](int k, int, int kw, auto order) {
    const Vec x = load_columns<Isa, Stride>(row, t.columns[kw], t.column_stride);
#pragma GCC unroll 16
    for (int i = 0; i < Rows; ++i) {
      const int r = order.at(i, Rows);
      const Vec w = Isa::broadcast(t.weight[r * t.weight_stride + k]);
      acc[r] = Isa::add_keeping_product_nan(Isa::mul(x, w), acc[r]);
    }
  });
#pragma GCC unroll 16
  for (int r = 0; r < Rows; ++r) store_lanes<Isa>(t.out + r * t.out_stride, t.stored_lanes, acc[r]);
}

template <typename Isa, int Stride, int DirectRows>
void direct_shaped(const DirectTile& t) {
  if (t.rows_count == DirectRows) {
    direct_tile<Isa, Stride, DirectRows>(t);
  } else if (t.rows_count == 4) {
    direct_tile<Isa, Stride, 4>(t);
  } else {
    direct_tile<Isa, Stride, 1>(t);
  }
}

template <typename Isa, int DirectRows>
void direct(const DirectTile& t) {
  if (t.column_stride == 1) {
    direct_shaped<Isa, 1, DirectRows>(t);
  } else if (t.column_stride == 2) {
    direct_shaped<Isa, 2, DirectRows>(t);
  } else {
    direct_shaped<Isa, 0, DirectRows>(t);
  }
}

}  // namespace
