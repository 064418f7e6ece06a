#include "kernel/x86/conv_pointwise.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "kernel/x86/conv_columns.h"

namespace {

// Slices [first, last) of the plan.
struct Stripe {
  std::size_t first, last;
};

// Consecutive slices whose input columns take about kStripeBytes: while the
// tiles of all output channels run over one stripe, its columns stay in the
// cache, and each block of output channels is written a stripe wide.
std::vector<Stripe> plan_stripes(const std::vector<Slice>& slices, const InstructionPath& path, int k_count) {
  constexpr int kStripeBytes = 64 * 1024;
  const int target = std::max(path.lanes, kStripeBytes / (static_cast<int>(sizeof(float)) * k_count));
  std::vector<Stripe> stripes;
  for (std::size_t i = 0; i < slices.size();) {
    Stripe stripe{i, i};
    const int begin = slices[i].first;
    int end = begin;
    while (stripe.last < slices.size() && (stripe.last == i || end - begin < target)) {
      const Slice& s = slices[stripe.last++];
      end = s.first + (s.narrow ? path.lanes : path.columns);
    }
    stripes.push_back(stripe);
    i = stripe.last;
  }
  return stripes;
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

// The tile from output channel `row` and position `position`, asking ahead
// for nothing but its own lines.
PointwiseTile tile_at(const PointwiseGroup& g, int row, int position) {
  PointwiseTile t;
  t.k_count = g.k_count;
  t.weight = weight_row(g, row);
  t.weight_stride = g.k_count;
  t.panel = nullptr;
  t.input = g.input + position;
  t.input_stride = g.plane;
  t.start = g.bias + row;
  t.out = out_at(g, row, position);
  t.out_stride = g.positions;
  t.ahead[0] = t.ahead[1] = t.input;
  t.ahead_step[0] = t.ahead_step[1] = 0;
  t.out_ahead = t.out;
  return t;
}

// Vectors across output positions: for each stripe of slices, each block
// of the path's block rows (fewer rows than a block: single rows), the last
// moved back to end at the last row. Weights and input come from memory
// while earlier tiles compute: the first tile of each block asks for the
// next block's weights, the first blocks of a stripe for the next stripe's
// input, a line of each slice per block; and every tile asks for the lines
// the next tile stores.
void by_positions(const PointwiseGroup& g, const InstructionPath& path, const std::vector<Slice>& slices,
                  const std::vector<Stripe>& stripes) {
  const bool blocks = g.rows >= path.block_rows;
  const int row_step = blocks ? path.block_rows : 1;
  const int last_row = blocks ? g.rows - path.block_rows : g.rows - 1;
  const auto width = [&](const Slice& s) { return s.narrow ? path.lanes : path.columns; };
  constexpr int kLineFloats = 64 / sizeof(float);
  for (std::size_t c = 0; c < stripes.size(); ++c) {
    const Stripe& stripe = stripes[c];
    const bool last_stripe = c + 1 == stripes.size();
    for (int r = 0, block = 0; r < g.rows; r += row_step, ++block) {
      const int r0 = std::min(r, last_row);
      const int next_r0 = std::min(r0 + row_step, last_row);
      for (std::size_t i = stripe.first; i < stripe.last; ++i) {
        const Slice& s = slices[i];
        PointwiseTile t = tile_at(g, r0, s.first);
        if (i == stripe.first) {
          t.ahead[0] = weight_row(g, next_r0);
          t.ahead_step[0] = row_step;
        }
        if (!last_stripe) {
          // Block l asks for the line at 16 l floats into the slice, or the
          // slice's last float.
          const std::size_t j = stripes[c + 1].first + (i - stripe.first);
          const int line = block * kLineFloats;
          if (j < stripes[c + 1].last && line < width(slices[j]) + kLineFloats - 1) {
            t.ahead[1] = g.input + slices[j].first + std::min(line, width(slices[j]) - 1);
            t.ahead_step[1] = g.plane;
          }
        }
        if (i + 1 < stripe.last) {
          t.out_ahead = out_at(g, r0, slices[i + 1].first);
        } else if (r + row_step < g.rows) {
          t.out_ahead = out_at(g, next_r0, slices[stripe.first].first);
        } else if (!last_stripe) {
          t.out_ahead = out_at(g, 0, slices[stripes[c + 1].first].first);
        }
        const PositionTiles& tiles =
            t.ahead_step[0] != 0 || t.ahead_step[1] != 0 ? path.conv->tiles_ahead : path.conv->tiles;
        const PointwiseFn tile =
            s.narrow ? (blocks ? tiles.narrow_block : tiles.narrow_row) : (blocks ? tiles.block : tiles.row);
        tile(t);
      }
    }
  }
}

// Vectors across output channels: each block of the channel tiles' channels
// packed once, then run over the position slices; the last block moved back
// to end at the last channel. The tiles of a block share out the next
// block's weights to ask for, and each asks for the lines the next tile
// stores.
void by_channels(const PointwiseGroup& g, const InstructionPath& path, const std::vector<Slice>& slices,
                 std::vector<float>& panel) {
  const ConvKernels& kernels = *path.conv;
  const int channels = kernels.channel_vectors * path.lanes;
  const int share = static_cast<int>((static_cast<std::size_t>(channels) + slices.size() - 1) / slices.size());
  for (int c = 0; c < g.rows; c += channels) {
    const int c0 = std::min(c, g.rows - channels);
    const int next_c0 = std::min(c0 + channels, g.rows - channels);
    kernels.pack_channels(g.k_count, weight_row(g, c0), g.k_count, panel.data());
    for (std::size_t i = 0; i < slices.size(); ++i) {
      PointwiseTile t = tile_at(g, c0, slices[i].first);
      t.panel = panel.data();
      const int part = static_cast<int>(i) * share;
      if (part < channels) {
        t.ahead[0] = weight_row(g, next_c0 + std::min(part, channels - share));
        t.ahead_step[0] = share;
      }
      if (i + 1 < slices.size()) {
        t.out_ahead = out_at(g, c0, slices[i + 1].first);
      } else if (c + channels < g.rows) {
        t.out_ahead = out_at(g, next_c0, slices[0].first);
      }
      (slices[i].narrow ? kernels.narrow_channels : kernels.channels)(t);
    }
  }
}

// Rows computed for `count` rows in blocks of `block`, the last moved back.
long long covered(int count, int block) { return (static_cast<long long>(count) + block - 1) / block * block; }

long long lanes_of(const std::vector<Slice>& slices, int narrow, int wide) {
  long long lanes = 0;
  for (const Slice& s : slices) lanes += s.narrow ? narrow : wide;
  return lanes;
}

// The plan of the channel tiles' position slices.
std::vector<Slice> channel_slices(int positions, const ConvKernels& kernels) {
  return plan_slices(positions, kernels.narrow_channel_positions, kernels.channel_positions);
}

}  // namespace

bool pointwise_applies(const ConvGeometry& g, const InstructionPath& path) {
  return g.kernel_height == 1 && g.kernel_width == 1 && g.stride_height == 1 && g.stride_width == 1 &&
         g.padding_up == 0 && g.padding_left == 0 && g.output_width == g.input_width &&
         g.output_height <= g.input_height && static_cast<long long>(g.output_height) * g.output_width >= path.lanes;
}

// The channel tiles where the path has them and they compute fewer lanes
// than the tiles across positions, by more than a 32nd, which is to pay for
// packing the weights and transposing the results.
ConvStrategy pointwise_strategy(const ConvGeometry& g, const InstructionPath& path) {
  const ConvKernels& kernels = *path.conv;
  const int channels = kernels.channel_vectors * path.lanes;
  const int positions = g.output_height * g.output_width;
  const int rows = g.out_group_size;
  if (channels == 0 || rows < channels || positions < kernels.narrow_channel_positions) {
    return ConvStrategy::POINTWISE_POSITIONS;
  }
  const long long by_positions = lanes_of(plan_slices(positions, path.lanes, path.columns), path.lanes, path.columns) *
                                 (rows >= path.block_rows ? covered(rows, path.block_rows) : rows);
  const long long by_channels =
      lanes_of(channel_slices(positions, kernels), kernels.narrow_channel_positions, kernels.channel_positions) *
      covered(rows, channels);
  return by_channels + by_channels / 32 < by_positions ? ConvStrategy::POINTWISE_CHANNELS
                                                       : ConvStrategy::POINTWISE_POSITIONS;
}

void conv_pointwise(const ConvGeometry& g, const InstructionPath& path, ConvStrategy strategy, const float* input,
                    const float* weight, const float* bias, float* out) {
  const int positions = g.output_height * g.output_width;
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(g.input_height) * g.input_width;
  PointwiseGroup group{positions, g.in_group_size, g.out_group_size, plane, nullptr, nullptr, nullptr, nullptr};
  const bool across_channels = strategy == ConvStrategy::POINTWISE_CHANNELS;
  // Allocated before anything is written: a failure leaves the output alone.
  std::vector<Slice> slices;
  std::vector<float> panel;
  std::vector<Stripe> stripes;
  if (across_channels) {
    slices = channel_slices(positions, *path.conv);
    panel.resize(static_cast<std::size_t>(g.in_group_size) * path.conv->channel_vectors * path.lanes);
  } else {
    slices = plan_slices(positions, path.lanes, path.columns);
    stripes = plan_stripes(slices, path, g.in_group_size);
  }
  for (int n = 0; n < g.batch_size; ++n) {
    for (int k = 0; k < g.groups; ++k) {
      const int first_out = k * g.out_group_size;
      group.input = input + (static_cast<std::ptrdiff_t>(n) * g.in_channels + k * g.in_group_size) * plane;
      group.weight = weight + static_cast<std::ptrdiff_t>(first_out) * g.in_group_size;
      group.bias = bias + first_out;
      group.out = out + (static_cast<std::ptrdiff_t>(n) * g.out_channels + first_out) * positions;
      if (across_channels) {
        by_channels(group, path, slices, panel);
      } else {
        by_positions(group, path, slices, stripes);
      }
    }
  }
}
