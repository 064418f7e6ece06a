#include "kernel/x86/conv_tiling.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kernel/x86/conv_columns.h"
#include "kernel/x86/conv_depthwise.h"
#include "kernel/x86/conv_direct.h"
#include "kernel/x86/instruction_paths.h"

namespace {

// A 1x1 window at stride 1 without top or left padding, on an output as wide
// as the input and no taller, reads input position p for output position p:
// the tiles take their columns from the input planes themselves. Fewer
// positions than a vector go the direct way, which reads no further.
bool reads_input_in_place(const ConvGeometry& g, const TilePath& path) {
  return g.kernel_height == 1 && g.kernel_width == 1 && g.stride_height == 1 && g.stride_width == 1 &&
         g.padding_up == 0 && g.padding_left == 0 && g.output_width == g.input_width &&
         g.output_height <= g.input_height && g.in_group_size >= 1 &&
         static_cast<long long>(g.output_height) * g.output_width >= path.lanes;
}

// Slices [first, last) of the plan.
struct Chunk {
  std::size_t first, last;
};

// Consecutive slices whose input columns take about kChunkBytes: while the
// tiles of all output channels run over one chunk, its columns stay in the
// cache, and each block of output rows is written a chunk wide.
std::vector<Chunk> plan_chunks(const std::vector<Slice>& slices, const TilePath& path, int k_count) {
  constexpr int kChunkBytes = 64 * 1024;
  const int target = std::max(path.lanes, kChunkBytes / (static_cast<int>(sizeof(float)) * k_count));
  std::vector<Chunk> chunks;
  for (std::size_t i = 0; i < slices.size();) {
    Chunk chunk{i, i};
    const int begin = slices[i].first;
    int end = begin;
    while (chunk.last < slices.size() && (chunk.last == i || end - begin < target)) {
      const Slice& s = slices[chunk.last++];
      end = s.first + (s.narrow ? path.lanes : path.columns);
    }
    chunks.push_back(chunk);
    i = chunk.last;
  }
  return chunks;
}

// The 1x1 convolution whose tiles read the input planes in place.
void conv_pointwise(const ConvGeometry& g, const TilePath& path, const float* input, const float* weight,
                    const float* bias, float* out) {
  const int positions = g.output_height * g.output_width;
  const int k_count = g.in_group_size;
  const int rows = g.out_group_size;
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(g.input_height) * g.input_width;
  const std::vector<Slice> slices = plan_slices(positions, path.lanes, path.columns);
  const std::vector<Chunk> chunks = plan_chunks(slices, path, k_count);
  // Fewer rows than a block: row tiles; otherwise blocks, the last moved
  // back to end at the last row (rows computed twice get the same bits).
  const bool blocks = rows >= path.block_rows;
  const int row_step = blocks ? path.block_rows : 1;
  for (int n = 0; n < g.batch_size; ++n) {
    for (int group = 0; group < g.groups; ++group) {
      const int first_out = group * g.out_group_size;
      const float* group_input =
          input + (static_cast<std::ptrdiff_t>(n) * g.in_channels + group * g.in_group_size) * plane;
      const float* group_weight = weight + static_cast<std::ptrdiff_t>(first_out) * k_count;
      float* group_out = out + (static_cast<std::ptrdiff_t>(n) * g.out_channels + first_out) * positions;
      for (const Chunk& chunk : chunks) {
        for (int r = 0; r < rows; r += row_step) {
          const int r0 = blocks ? std::min(r, rows - path.block_rows) : r;
          const float* a = group_weight + static_cast<std::ptrdiff_t>(r0) * k_count;
          for (std::size_t i = chunk.first; i < chunk.last; ++i) {
            const Slice& s = slices[i];
            const TileFn tile = s.narrow ? (blocks ? path.conv->narrow_block : path.conv->narrow_row)
                                         : (blocks ? path.conv->block : path.conv->row);
            tile(k_count, a, k_count, group_input + s.first, plane, bias + first_out + r0,
                 group_out + static_cast<std::ptrdiff_t>(r0) * positions + s.first, positions);
          }
        }
      }
    }
  }
}

// Every output element its channel's bias: a window without terms.
void fill_with_bias(const ConvGeometry& g, const float* bias, float* out) {
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(g.output_height) * g.output_width;
  for (int n = 0; n < g.batch_size; ++n) {
    for (int c = 0; c < g.out_channels; ++c, out += plane) std::fill(out, out + plane, bias[c]);
  }
}

}  // namespace

void conv_tiled(const ConvGeometry& g, const float* input, const float* weight, const float* bias, float* out) {
  const TilePath& path = active_tile_path();
  if (static_cast<long long>(g.in_group_size) * g.kernel_height * g.kernel_width == 0) {
    fill_with_bias(g, bias, out);
  } else if (depthwise_applies(g, path)) {
    conv_depthwise(g, path, input, weight, bias, out);
  } else if (reads_input_in_place(g, path)) {
    conv_pointwise(g, path, input, weight, bias, out);
  } else {
    conv_direct(g, path, input, weight, bias, out);
  }
}
