#include "kernel/x86/tile_rows.h"

#include <algorithm>

namespace {

constexpr int kMaxTileFloats = 16 * 64;

}  // namespace

void tile_rows(const TilePath& path, int rows, int k_count, const float* a, std::ptrdiff_t lda, const float* b,
               std::ptrdiff_t ldb, const float* start, float* out, std::ptrdiff_t ldo, int width) {
  static_assert(kAvx512BlockRows * kAvx512Columns <= kMaxTileFloats, "tile scratch too small");
  static_assert(kAvx2BlockRows * kAvx2Columns <= kMaxTileFloats, "tile scratch too small");
  static_assert(kSse2BlockRows * kSse2Columns <= kMaxTileFloats, "tile scratch too small");
  float partial[kMaxTileFloats];
  auto run = [&](TileFn tile, int first_row, int count) {
    const float* a_rows = a + first_row * lda;
    float* out_rows = out + first_row * ldo;
    if (width == path.columns) {
      tile(k_count, a_rows, lda, b, ldb, start + first_row, out_rows, ldo);
      return;
    }
    // A narrow slice goes through a full tile in scratch: only `width`
    // columns of out are ours to write.
    tile(k_count, a_rows, lda, b, ldb, start + first_row, partial, path.columns);
    for (int r = 0; r < count; ++r) {
      std::copy(partial + r * path.columns, partial + r * path.columns + width, out_rows + r * ldo);
    }
  };
  if (rows < path.block_rows) {
    for (int r = 0; r < rows; ++r) run(path.row, r, 1);
    return;
  }
  // The last block may overlap the one before it: those rows are computed
  // twice, to the same bits.
  for (int r = 0; r < rows; r += path.block_rows) run(path.block, std::min(r, rows - path.block_rows), path.block_rows);
}
