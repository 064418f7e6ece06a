#include "kernel/x86/gemm_tiling.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kernel/x86/instruction_paths.h"

namespace {

// Weight columns [j0, j0 + width) as a panel of k_count rows of `columns`
// floats, zero past `width`.
void pack_columns(int n, int k_count, const float* weight, int j0, int width, int columns, float* panel) {
  for (int k = 0; k < k_count; ++k) {
    float* row = panel + static_cast<std::ptrdiff_t>(k) * columns;
    const float* src = weight + static_cast<std::ptrdiff_t>(k) * n + j0;
    std::copy(src, src + width, row);
    std::fill(row + width, row + columns, 0.0f);
  }
}

// The same panel from a transposed weight, whose rows j hold column j:
// 4 x 4 blocks are transposed in SSE registers (every x86-64 CPU has SSE),
// a cache line of each weight row at a time so that the panel rows being
// written stay in the first-level cache.
void pack_transposed_columns(int k_count, const float* weight, int j0, int width, int columns, float* panel) {
  constexpr int kLine = 16;
  const auto source_row = [&](int j) { return weight + static_cast<std::ptrdiff_t>(j0 + j) * k_count; };
  const auto panel_at = [&](int k, int j) { return panel + static_cast<std::ptrdiff_t>(k) * columns + j; };
  for (int k_first = 0; k_first < k_count; k_first += kLine) {
    const int k_end = std::min(k_count, k_first + kLine);
    // Many rows are read side by side, more than the hardware prefetcher
    // follows: ask for each row's line a few steps ahead.
    if (k_first + 8 * kLine < k_count) {
      for (int r = 0; r < width; ++r) __builtin_prefetch(source_row(r) + k_first + 8 * kLine);
    }
    int j = 0;
    for (; j + 4 <= width; j += 4) {
      const float* r0 = source_row(j);
      const float* r1 = source_row(j + 1);
      const float* r2 = source_row(j + 2);
      const float* r3 = source_row(j + 3);
      int k = k_first;
      for (; k + 4 <= k_end; k += 4) {
        __m128 c0 = _mm_loadu_ps(r0 + k), c1 = _mm_loadu_ps(r1 + k), c2 = _mm_loadu_ps(r2 + k),
               c3 = _mm_loadu_ps(r3 + k);
        _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
        _mm_storeu_ps(panel_at(k, j), c0);
        _mm_storeu_ps(panel_at(k + 1, j), c1);
        _mm_storeu_ps(panel_at(k + 2, j), c2);
        _mm_storeu_ps(panel_at(k + 3, j), c3);
      }
      for (; k < k_end; ++k) {
        float* row = panel_at(k, j);
        row[0] = r0[k];
        row[1] = r1[k];
        row[2] = r2[k];
        row[3] = r3[k];
      }
    }
    for (; j < width; ++j) {
      const float* src = source_row(j);
      for (int k = k_first; k < k_end; ++k) *panel_at(k, j) = src[k];
    }
    for (int k = k_first; k < k_end; ++k) std::fill(panel_at(k, width), panel_at(k, columns), 0.0f);
  }
}

// rows x width values from a buffer of row stride `from_stride`.
void copy_rows(int rows, int width, const float* from, std::ptrdiff_t from_stride, float* to, std::ptrdiff_t to_stride) {
  for (int r = 0; r < rows; ++r) std::copy(from + r * from_stride, from + r * from_stride + width, to + r * to_stride);
}

// Few input rows against a transposed weight: each block of `lanes` weight
// rows is read once, straight from the weight, and turned in registers.
void stream_transposed(const InstructionPath& path, int m, int n, int k_count, const float* input, const float* weight,
                       float* product) {
  const int lanes = path.lanes;
  std::vector<const float*> w_rows(static_cast<std::size_t>(lanes));
  std::vector<float> narrow(static_cast<std::size_t>(kGemmStreamRows) * lanes);
  for (int slice = 0; slice < n; slice += lanes) {
    // The last block may overlap the one before it rather than run short;
    // with fewer than `lanes` rows in all, the last row stands in for the
    // missing ones and their lanes are dropped.
    const int j0 = std::max(0, std::min(slice, n - lanes));
    const int width = std::min(lanes, n - j0);
    for (int j = 0; j < lanes; ++j) {
      w_rows[static_cast<std::size_t>(j)] = weight + static_cast<std::ptrdiff_t>(j0 + std::min(j, width - 1)) * k_count;
    }
    if (width == lanes) {
      path.gemm_transposed(m, k_count, input, k_count, w_rows.data(), product + j0, n);
    } else {
      path.gemm_transposed(m, k_count, input, k_count, w_rows.data(), narrow.data(), lanes);
      copy_rows(m, width, narrow.data(), lanes, product + j0, n);
    }
  }
}

}  // namespace

void gemm_product(int m, int n, int k_count, bool transposed, const float* input, const float* weight, float* product) {
  const InstructionPath& path = active_instruction_path();
  if (transposed && m <= kGemmStreamRows) {
    stream_transposed(path, m, n, k_count, input, weight, product);
    return;
  }
  const int columns = path.columns;
  std::vector<float> panel;
  if (transposed || n < columns) panel.resize(static_cast<std::size_t>(k_count) * columns);
  const int block_rows = path.block_rows;
  std::vector<float> narrow(n < columns ? static_cast<std::size_t>(block_rows) * columns : 0);
  for (int slice = 0; slice < n; slice += columns) {
    // The last slice may overlap the one before it rather than run short.
    const int j0 = std::max(0, std::min(slice, n - columns));
    const int width = std::min(columns, n - j0);
    const float* b = panel.data();
    std::ptrdiff_t ldb = columns;
    if (!transposed && width == columns) {
      b = weight + j0;
      ldb = n;
    } else if (transposed) {
      pack_transposed_columns(k_count, weight, j0, width, columns, panel.data());
    } else {
      pack_columns(n, k_count, weight, j0, width, columns, panel.data());
    }
    for (int i = 0; i < m; i += block_rows) {
      const int rows = std::min(block_rows, m - i);
      const float* a = input + static_cast<std::ptrdiff_t>(i) * k_count;
      float* out = product + static_cast<std::ptrdiff_t>(i) * n + j0;
      if (width == columns) {
        path.gemm_rows(rows, k_count, a, k_count, b, ldb, out, n);
      } else {
        path.gemm_rows(rows, k_count, a, k_count, b, ldb, narrow.data(), columns);
        copy_rows(rows, width, narrow.data(), columns, out, n);
      }
    }
  }
}
