#include "kernel/x86/conv_tiling.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kernel/x86/conv_depthwise.h"
#include "kernel/x86/instruction_paths.h"

namespace {

// Output columns [first, last) whose input column for one kernel column
// lies inside the input; input columns grow with the output column, so the
// valid ones form one run.
struct ColumnRun {
  int first = 0;
  int last = 0;
};

std::vector<ColumnRun> valid_columns(const ConvGeometry& g) {
  std::vector<ColumnRun> runs(g.kernel_width);
  for (int kw = 0; kw < g.kernel_width; ++kw) {
    ColumnRun run{g.output_width, g.output_width};
    for (int ow = 0; ow < g.output_width; ++ow) {
      const long long iw =
          static_cast<long long>(ow) * g.stride_width + static_cast<long long>(kw) * g.dilation_w - g.padding_left;
      if (iw < 0) continue;
      if (iw >= g.input_width) break;
      if (run.first == g.output_width) run.first = ow;
      run.last = ow + 1;
    }
    runs[kw] = run;
  }
  return runs;
}

// The im2col panel of one group and the output positions [p0, p0 + width):
// row k = (ic, kh, kw) of the panel, `ld` floats apart, holds for each
// position the input value its term multiplies, 0.0 where the term reads
// padding, and 0.0 in the columns from `width` to `ld`.
void pack_positions(const ConvGeometry& g, const std::vector<ColumnRun>& runs, const float* group_input, int p0,
                    int width, int ld, float* panel) {
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(g.input_height) * g.input_width;
  float* row = panel;
  for (int ic = 0; ic < g.in_group_size; ++ic) {
    const float* channel = group_input + ic * plane;
    for (int kh = 0; kh < g.kernel_height; ++kh) {
      for (int kw = 0; kw < g.kernel_width; ++kw, row += ld) {
        const ColumnRun run = runs[kw];
        int oh = p0 / g.output_width;
        int ow = p0 % g.output_width;
        for (int j = 0; j < width; ++oh, ow = 0) {
          // Output columns [ow, end) of output row oh fill panel slots from j on.
          const int end = ow + std::min(g.output_width - ow, width - j);
          float* dst = row + j;
          j += end - ow;
          const long long ih =
              static_cast<long long>(oh) * g.stride_height + static_cast<long long>(kh) * g.dilation_h - g.padding_up;
          if (ih < 0 || ih >= g.input_height) {
            std::fill(dst, dst + (end - ow), 0.0f);
            continue;
          }
          const int copy_first = std::clamp(run.first, ow, end);
          const int copy_last = std::clamp(run.last, copy_first, end);
          // Input index of output column c: origin + c * stride_width.
          const std::ptrdiff_t origin =
              ih * g.input_width + static_cast<std::ptrdiff_t>(kw) * g.dilation_w - g.padding_left;
          std::fill(dst, dst + (copy_first - ow), 0.0f);
          if (g.stride_width == 1) {
            std::copy(channel + (origin + copy_first), channel + (origin + copy_last), dst + (copy_first - ow));
          } else if (g.stride_width == 2) {
            for (int c = copy_first; c < copy_last; ++c) dst[c - ow] = channel[origin + 2 * c];  // vectorises
          } else {
            for (int c = copy_first; c < copy_last; ++c) {
              dst[c - ow] = channel[origin + static_cast<std::ptrdiff_t>(c) * g.stride_width];
            }
          }
          std::fill(dst + (copy_last - ow), dst + (end - ow), 0.0f);
        }
        std::fill(row + width, row + ld, 0.0f);
      }
    }
  }
}

// A 1x1 window at stride 1 without top or left padding, on an output as wide
// as the input and no taller, reads input position p for output position p:
// the tiles can take their columns from the input planes themselves.
bool reads_input_in_place(const ConvGeometry& g) {
  return g.kernel_height == 1 && g.kernel_width == 1 && g.stride_height == 1 && g.stride_width == 1 &&
         g.padding_up == 0 && g.padding_left == 0 && g.output_width == g.input_width &&
         g.output_height <= g.input_height;
}

// One tile's columns: `path.columns` wide, or `path.lanes` when narrow.
struct Slice {
  int first;
  bool narrow;
};

// Covers positions [0, count), count >= lanes, with wide slices, and with
// a narrow one where that saves vectors: the rest after the wide slices
// goes into a narrow slice when it fits one, else into a wide one; the last
// slice moves back to end at `count` (positions computed twice get the same
// bits).
std::vector<Slice> plan_slices(int count, const TilePath& path) {
  std::vector<Slice> slices;
  int p = 0;
  for (; p + path.columns <= count; p += path.columns) slices.push_back({p, false});
  const int rest = count - p;
  if (rest > path.lanes && count >= path.columns) {
    slices.push_back({count - path.columns, false});
  } else {
    for (; p < count; p += path.lanes) slices.push_back({std::min(p, count - path.lanes), true});
  }
  return slices;
}

// Slices [first, last) of the plan, whose positions are [begin, end).
struct Chunk {
  std::size_t first, last;
  int begin, end;
};

// Consecutive slices whose input columns take about kChunkBytes: while the
// tiles of all output channels run over one chunk, its columns stay in the
// cache, and each block of output rows is written a chunk wide.
std::vector<Chunk> plan_chunks(const std::vector<Slice>& slices, const TilePath& path, int k_count) {
  constexpr int kChunkBytes = 64 * 1024;
  const int target = k_count > 0 ? std::max(path.lanes, kChunkBytes / (static_cast<int>(sizeof(float)) * k_count)) : 0;
  std::vector<Chunk> chunks;
  for (std::size_t i = 0; i < slices.size();) {
    Chunk chunk{i, i, slices[i].first, slices[i].first};
    while (chunk.last < slices.size() && (chunk.last == i || chunk.end - chunk.begin < target)) {
      const Slice& s = slices[chunk.last++];
      chunk.end = s.first + (s.narrow ? path.lanes : path.columns);
    }
    chunks.push_back(chunk);
    i = chunk.last;
  }
  return chunks;
}

}  // namespace

void conv_tiled(const ConvGeometry& g, const float* input, const float* weight, const float* bias, float* out) {
  const TilePath& path = active_tile_path();
  if (depthwise_applies(g, path)) {
    conv_depthwise(g, path, input, weight, bias, out);
    return;
  }
  const int positions = g.output_height * g.output_width;
  const int k_count = g.in_group_size * g.kernel_height * g.kernel_width;
  const int rows = g.out_group_size;
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(g.input_height) * g.input_width;
  // Fewer positions than a vector: one narrow slice over a zero-padded panel,
  // computed into `partial` and copied out.
  const bool short_plane = positions < path.lanes;
  const bool in_place = reads_input_in_place(g) && !short_plane;
  // Without window terms every output is its channel's bias: nothing is
  // packed, however many input channels or window columns there are.
  const bool has_terms = k_count > 0;
  const std::vector<ColumnRun> runs = has_terms ? valid_columns(g) : std::vector<ColumnRun>{};
  const std::vector<Slice> slices = short_plane ? std::vector<Slice>{{0, true}} : plan_slices(positions, path);
  const std::vector<Chunk> chunks = plan_chunks(slices, path, k_count);
  std::vector<float> panel, partial;
  if (!in_place && has_terms) {
    int widest = path.lanes;
    for (const Chunk& c : chunks) widest = std::max(widest, c.end - c.begin);
    panel.resize(static_cast<std::size_t>(k_count) * widest);
  }
  if (short_plane) partial.resize(static_cast<std::size_t>(path.block_rows) * path.lanes);
  // Fewer rows than a block: row tiles; otherwise blocks, the last moved
  // back to end at the last row (rows computed twice get the same bits).
  const bool blocks = rows >= path.block_rows;
  const int row_step = blocks ? path.block_rows : 1;

  for (int n = 0; n < g.batch_size; ++n) {
    for (int group = 0; group < g.groups; ++group) {
      const int first_in = group * g.in_group_size;
      const int first_out = group * g.out_group_size;
      const float* group_input = input + (static_cast<std::ptrdiff_t>(n) * g.in_channels + first_in) * plane;
      const float* group_weight = weight + static_cast<std::ptrdiff_t>(first_out) * k_count;
      float* group_out = out + (static_cast<std::ptrdiff_t>(n) * g.out_channels + first_out) * positions;
      for (const Chunk& chunk : chunks) {
        const int ld = short_plane ? path.lanes : chunk.end - chunk.begin;
        if (!in_place && has_terms) {
          pack_positions(g, runs, group_input, chunk.begin, chunk.end - chunk.begin, ld, panel.data());
        }
        // The input columns of a slice: rows of the input planes or of the
        // panel. Without terms nothing is read.
        const auto columns_of = [&](const Slice& s) -> const float* {
          if (!has_terms) return nullptr;
          return in_place ? group_input + s.first : panel.data() + (s.first - chunk.begin);
        };
        const std::ptrdiff_t ldb = in_place ? plane : ld;
        for (int r = 0; r < rows; r += row_step) {
          const int r0 = blocks ? std::min(r, rows - path.block_rows) : r;
          const float* a = group_weight + static_cast<std::ptrdiff_t>(r0) * k_count;
          for (std::size_t i = chunk.first; i < chunk.last; ++i) {
            const Slice& s = slices[i];
            const TileFn tile = s.narrow ? (blocks ? path.conv_narrow_block : path.conv_narrow_row)
                                         : (blocks ? path.conv_block : path.conv_row);
            float* o = group_out + static_cast<std::ptrdiff_t>(r0) * positions + s.first;
            if (!short_plane) {
              tile(k_count, a, k_count, columns_of(s), ldb, bias + first_out + r0, o, positions);
              continue;
            }
            tile(k_count, a, k_count, columns_of(s), ldb, bias + first_out + r0, partial.data(), path.lanes);
            for (int t = 0; t < row_step; ++t) {
              std::copy(partial.data() + t * path.lanes, partial.data() + t * path.lanes + positions,
                        o + static_cast<std::ptrdiff_t>(t) * positions);
            }
          }
        }
      }
    }
  }
}
