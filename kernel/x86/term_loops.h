#pragma once

// The loops over the terms of the convolution tiles' running sums, for
// every instruction-set path. Where the path's add writes the sum over the
// product (Isa::terms_in_pairs), every term moves each sum into another
// register, and a loop taking one term at a time needs a copy per sum to
// bring each back into the register it started the iteration in. There the
// terms go in pairs, the second taking the sums in reverse order: the first
// moves each sum into the register that the one before it left, the second
// moves each back, so that one spare register serves and no copies are
// needed. Internal linkage, like the tiles.
namespace {

// The order in which a term takes the sums: index i of count is sum at(i,
// count).
template <bool Reversed>
struct SumOrder {
  static constexpr int at(int i, int count) { return Reversed ? count - 1 - i : i; }
};

// term(k, order) for k = 0 ... count - 1, in order.
template <typename Isa, typename Term>
__attribute__((always_inline)) inline void each_term(int count, const Term& term) {
  int k = 0;
  if constexpr (Isa::terms_in_pairs) {
    for (; k + 1 < count; k += 2) {
      term(k, SumOrder<false>{});
      term(k + 1, SumOrder<true>{});
    }
  }
  for (; k < count; ++k) term(k, SumOrder<false>{});
}

// For i = 0 ... rows - 1: row(i), then term(k, i, j, order) for j = 0 ...
// columns - 1, where k = i x columns + j counts the terms. Taken in pairs
// across the rows as well, since an odd row length would leave copies at
// every row's end; rows x columns must fit an int.
template <typename Isa, typename Row, typename Term>
__attribute__((always_inline)) inline void each_term(int rows, int columns, const Row& row, const Term& term) {
  if constexpr (Isa::terms_in_pairs) {
    int i = 0, j = 0;
    each_term<Isa>(rows * columns, [&](int k, auto order) {
      if (j == 0) row(i);
      term(k, i, j, order);
      if (++j == columns) {
        j = 0;
        ++i;
      }
    });
  } else {
    for (int i = 0, k = 0; i < rows; ++i) {
      row(i);
      for (int j = 0; j < columns; ++j, ++k) term(k, i, j, SumOrder<false>{});
    }
  }
}

}  // namespace
