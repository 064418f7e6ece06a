#include "kernel/x86/gemm_tiling.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kernel/x86/tile_rows.h"

namespace {

// Weight columns [j0, j0 + width) as a panel of k_count rows of `columns`
// floats, zero past `width`.
void pack_columns(int n, int k_count, bool transposed, const float* weight, int j0, int width, int columns,
                  float* panel) {
  for (int k = 0; k < k_count; ++k) {
    float* row = panel + static_cast<std::ptrdiff_t>(k) * columns;
    for (int j = 0; j < width; ++j) {
      row[j] = transposed ? weight[static_cast<std::ptrdiff_t>(j0 + j) * k_count + k]
                          : weight[static_cast<std::ptrdiff_t>(k) * n + j0 + j];
    }
    std::fill(row + width, row + columns, 0.0f);
  }
}

}  // namespace

void gemm_product(int m, int n, int k_count, bool transposed, const float* input, const float* weight, float* product) {
  const TilePath& path = active_tile_path();
  const int columns = path.columns;
  const std::vector<float> zeros(static_cast<std::size_t>(m), 0.0f);
  std::vector<float> panel;
  if (transposed || n < columns) panel.resize(static_cast<std::size_t>(k_count) * columns);
  for (int slice = 0; slice < n; slice += columns) {
    // The last slice may overlap the one before it rather than run short.
    const int j0 = std::max(0, std::min(slice, n - columns));
    const int width = std::min(columns, n - j0);
    const float* b = panel.data();
    std::ptrdiff_t ldb = columns;
    if (!transposed && width == columns) {
      b = weight + j0;
      ldb = n;
    } else {
      pack_columns(n, k_count, transposed, weight, j0, width, columns, panel.data());
    }
    tile_rows(path, m, k_count, input, k_count, b, ldb, zeros.data(), product + j0, n, width);
  }
}
