/*
 * Plans the vector tiles of an output row, and what each vector reads for one window column.
 */
#include "kernel/x86/conv_columns.h"

#include <algorithm>

std::vector<Slice> plan_slices(int count, int lanes, int columns) {
  if (count < lanes) return {{0, true}};
  std::vector<Slice> slices;
  int p = 0;
  for (; p + columns <= count; p += columns) slices.push_back({p, false});
  // Example: count 20, lanes 8, columns 16 gives a wide slice at 0, which leaves 4; since 4 is not
  // more than lanes, one narrow slice at min(16, 12) = 12 ends at 20.
  if (count - p > lanes && count >= columns) {
    slices.push_back({count - columns, false});
  } else {
    for (; p < count; p += lanes) slices.push_back({std::min(p, count - lanes), true});
  }
  return slices;
}

ColumnTerm column_term(const ConvGeometry& g, int lanes, int ow0, int kw, int stored) {
  const long long stride = g.stride_width;
  const long long column = ow0 * stride + static_cast<long long>(kw) * g.dilation_w - g.padding_left;
  ColumnTerm term{0, 0, 0, false};
  for (int j = 0; j < stored; ++j) {
    const long long c = column + j * stride;
    if (c < 0 || c >= g.input_width) continue;
    term.lanes |= 1u << j;
    // floats is kept only for strides 1 and 2, whose loads read one contiguous span where lane j
    // sits at float j * stride.
    if (stride <= 2) term.floats |= 1u << (j * stride);
  }
  // A vector that reads nothing keeps its address at the row's start.
  if (term.lanes == 0) return term;
  term.column = static_cast<int>(column);
  term.whole = stored == lanes && column >= 0 && column + stride * lanes <= g.input_width;
  return term;
}
