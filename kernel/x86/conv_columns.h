#pragma once

#include <vector>

#include "kernel/conv_geometry.h"
#include "kernel/x86/conv_paths.h"

// The output positions of one tile: `columns` wide, or `lanes` when narrow.
struct Slice {
  int first;
  bool narrow;
};

// Covers positions [0, count) with wide slices, and with a narrow one where
// that saves vectors: the rest after the wide slices goes into a narrow
// slice when it fits one, else into a wide one. The last slice moves back
// to end at `count`; fewer positions than lanes make one narrow slice, of
// which only `count` lanes are output positions.
std::vector<Slice> plan_slices(int count, int lanes, int columns);

// The most window-column terms a convolution keeps at once: a row with more
// vectors x window columns is taken a part of its vectors at a time.
constexpr int kMaxColumnTerms = 1 << 16;

// What the vector of output columns [ow0, ow0 + lanes) reads for window
// column kw; only its first `stored` lanes are output columns.
ColumnTerm column_term(const ConvGeometry& geometry, int lanes, int ow0, int kw, int stored);
