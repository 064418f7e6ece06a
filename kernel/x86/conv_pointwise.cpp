#include "kernel/x86/conv_pointwise.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kernel/x86/conv_columns.h"

namespace {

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

// One image and group: output channels [0, rows) from input channels
// [0, k_count), each input channel a plane of `plane` floats of which the
// first `positions` are read.
struct PointwiseGroup {
  int positions, k_count, rows;
  std::ptrdiff_t plane;
  const float* input;
  const float* weight;  // rows x k_count
  const float* bias;
  float* out;
};

float* out_at(const PointwiseGroup& g, int row, int position) {
  return g.out + static_cast<std::ptrdiff_t>(row) * g.positions + position;
}

const float* weight_row(const PointwiseGroup& g, int row) {
  return g.weight + static_cast<std::ptrdiff_t>(row) * g.k_count;
}

// The tile from output channel `row` and position `position`.
PointwiseTile tile_at(const PointwiseGroup& g, int row, int position) {
  PointwiseTile t;
  t.k_count = g.k_count;
  t.weight = weight_row(g, row);
  t.weight_stride = g.k_count;
  t.input = g.input + position;
  t.input_stride = g.plane;
  t.start = g.bias + row;
  t.out = out_at(g, row, position);
  t.out_stride = g.positions;
  return t;
}

// Vectors across output positions: for each chunk of slices, each block of
// the path's block rows (fewer rows than a block: single rows), the last
// moved back to end at the last row (rows computed twice get the same bits).
void by_positions(const PointwiseGroup& g, const TilePath& path, const std::vector<Slice>& slices,
                  const std::vector<Chunk>& chunks) {
  const bool blocks = g.rows >= path.block_rows;
  const int row_step = blocks ? path.block_rows : 1;
  const int last_row = blocks ? g.rows - path.block_rows : g.rows - 1;
  const PositionTiles& tiles = path.conv->tiles;
  for (const Chunk& chunk : chunks) {
    for (int r = 0; r < g.rows; r += row_step) {
      const int r0 = std::min(r, last_row);
      for (std::size_t i = chunk.first; i < chunk.last; ++i) {
        const Slice& s = slices[i];
        const PointwiseFn tile =
            s.narrow ? (blocks ? tiles.narrow_block : tiles.narrow_row) : (blocks ? tiles.block : tiles.row);
        tile(tile_at(g, r0, s.first));
      }
    }
  }
}

}  // namespace

bool pointwise_applies(const ConvGeometry& g, const TilePath& path) {
  return g.kernel_height == 1 && g.kernel_width == 1 && g.stride_height == 1 && g.stride_width == 1 &&
         g.padding_up == 0 && g.padding_left == 0 && g.output_width == g.input_width &&
         g.output_height <= g.input_height && g.in_group_size >= 1 &&
         static_cast<long long>(g.output_height) * g.output_width >= path.lanes;
}

void conv_pointwise(const ConvGeometry& g, const TilePath& path, const float* input, const float* weight,
                    const float* bias, float* out) {
  const int positions = g.output_height * g.output_width;
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(g.input_height) * g.input_width;
  PointwiseGroup group{positions, g.in_group_size, g.out_group_size, plane, nullptr, nullptr, nullptr, nullptr};
  const std::vector<Slice> slices = plan_slices(positions, path.lanes, path.columns);
  const std::vector<Chunk> chunks = plan_chunks(slices, path, g.in_group_size);
  for (int n = 0; n < g.batch_size; ++n) {
    for (int k = 0; k < g.groups; ++k) {
      const int first_out = k * g.out_group_size;
      group.input = input + (static_cast<std::ptrdiff_t>(n) * g.in_channels + k * g.in_group_size) * plane;
      group.weight = weight + static_cast<std::ptrdiff_t>(first_out) * g.in_group_size;
      group.bias = bias + first_out;
      group.out = out + (static_cast<std::ptrdiff_t>(n) * g.out_channels + first_out) * positions;
      by_positions(group, path, slices, chunks);
    }
  }
}
