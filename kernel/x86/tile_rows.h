#pragma once

#include <cstddef>

#include "kernel/x86/instruction_paths.h"

// Runs the path's tiles over `rows` rows and one slice of `width` columns
// (width <= path.columns):
//
//   out[r * ldo + j] = start[r] + a[r * lda + 0] * b[0 * ldb + j] + ...
//
// in increasing k for r < rows, j < width. b must have path.columns readable
// floats in each of its k_count rows; columns past `width` are computed and
// dropped, so out needs only `width` floats per row. Rows may be written
// more than once (always with the same values); out must not overlap a, b
// or start.
void tile_rows(const TilePath& path, int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* b,
               std::ptrdiff_t ldb, const float* start, float* out, std::ptrdiff_t ldo, int width);
