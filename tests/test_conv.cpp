#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernel/conv_compute.h"
#include "kernel/conv_geometry.h"
#include "kernel/x86/conv_dispatch.h"
#include "kernel/x86/instruction_paths.h"
#include "reference/conv_gemm_reference.h"
#include "tests/support/conv_gemm_values.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;
using namespace zorvel_reference;

namespace {

struct ConvAttributes {
  std::vector<int> kernel_shape;
  std::vector<int> pads{0, 0, 0, 0};
  std::vector<int> strides{1, 1};
  std::vector<int> dilations{1, 1};
  std::vector<int> group{1};

  AttributeMap map() const {
    return {{"dilations", dilations},
            {"group", group},
            {"kernel_shape", kernel_shape},
            {"pads", pads},
            {"strides", strides}};
  }
};

const std::vector<float> kOneToNine{1, 2, 3, 4, 5, 6, 7, 8, 9};

struct Example {
  const char* name;
  std::vector<int> input_shape;
  std::vector<float> input;
  std::vector<float> weight;
  std::vector<float> bias;
  std::vector<int> out_shape;
  ConvAttributes attributes;
  std::vector<float> expected;
};

TEST(ConvKernel, WorkedExamples) {
  const float two_to_24 = 16777216.0f;
  // clang-format off
  const std::vector<Example> examples = {
      {"2x2 window of ones", {1, 1, 3, 3}, kOneToNine, {1, 1, 1, 1}, {0}, {1, 1, 2, 2}, {{2, 2}}, {12, 16, 24, 28}},
      {"pads[0] widens the left edge", {1, 1, 1, 2}, {1, 2}, {1, 1}, {0}, {1, 1, 1, 2},
       {{1, 2}, {1, 0, 0, 0}}, {1, 3}},
      {"pads[1] widens the right edge", {1, 1, 1, 2}, {1, 2}, {1, 10}, {0}, {1, 1, 1, 2},
       {{1, 2}, {0, 1, 0, 0}}, {21, 2}},
      {"pads[2] widens the top edge", {1, 1, 2, 1}, {1, 2}, {1, 10}, {0}, {1, 1, 2, 1},
       {{2, 1}, {0, 0, 1, 0}}, {10, 21}},
      {"pads[3] widens the bottom edge", {1, 1, 2, 1}, {1, 2}, {1, 10}, {0}, {1, 1, 2, 1},
       {{2, 1}, {0, 0, 0, 1}}, {21, 2}},
      {"each group sees its own channels", {1, 2, 1, 1}, {3, 5}, {2, 10}, {1, 1}, {1, 2, 1, 1},
       {{1, 1}, {0, 0, 0, 0}, {1, 1}, {1, 1}, {2}}, {7, 51}},
      {"dilations 2", {1, 1, 3, 3}, kOneToNine, {1, 1, 1, 1}, {0}, {1, 1, 1, 1},
       {{2, 2}, {0, 0, 0, 0}, {1, 1}, {2, 2}}, {20}},
      {"strides 2", {1, 1, 3, 3}, kOneToNine, {1}, {0}, {1, 1, 2, 2}, {{1, 1}, {0, 0, 0, 0}, {2, 2}}, {1, 3, 7, 9}},
      {"the output shape decides", {1, 1, 3, 3}, kOneToNine, {1}, {0}, {1, 1, 2, 2}, {{1, 1}}, {1, 2, 4, 5}},
      {"bias first: 2^24 + 1 + 1 rounds back", {1, 1, 1, 2}, {1, 1}, {1, 1}, {two_to_24}, {1, 1, 1, 1},
       {{1, 2}}, {two_to_24}},
      {"zero input gives the bias", {1, 1, 2, 2}, {0, 0, 0, 0}, {3, 4}, {5, -6}, {1, 2, 2, 2}, {{1, 1}},
       {5, 5, 5, 5, -6, -6, -6, -6}},
      {"two images", {2, 1, 1, 2}, {1, 2, 3, 4}, {10}, {0.5f}, {2, 1, 1, 2}, {{1, 1}}, {10.5f, 20.5f, 30.5f, 40.5f}},
  };
  // clang-format on
  for (const std::string& path : available_instruction_paths()) {
    select_instruction_path(path);
    for (const Example& example : examples) {
      SCOPED_TRACE(path + ": " + example.name);
      auto input = make_tensor(example.input_shape, example.input);
      auto weight = make_tensor({static_cast<int>(example.weight.size())}, example.weight);
      auto bias = make_tensor({static_cast<int>(example.bias.size())}, example.bias);
      auto out = make_tensor(example.out_shape);
      make_op(CONV, {input, weight, bias}, out, example.attributes.map()).run();
      EXPECT_EQ(out->get_data(), example.expected);
    }
  }
  select_instruction_path(available_instruction_paths().front());
}

// The widest path first, SSE2 always; a name this CPU cannot run changes
// nothing.
TEST(InstructionPaths, SelectingOneThatIsNotThereIsRefused) {
  const std::vector<std::string> paths = available_instruction_paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.back(), "sse2");
  EXPECT_EQ(active_instruction_path().name, paths.front());
  for (const char* name : {"avx1024", "", "SSE2"}) {
    EXPECT_THROW(select_instruction_path(name), std::invalid_argument) << name;
    EXPECT_EQ(active_instruction_path().name, paths.front());
  }
}

TEST(ConvKernel, RunWritesItsThreeLinesAndRereadsTheInputEachRun) {
  auto input = make_tensor({1, 1, 3, 3}, kOneToNine);
  auto out = make_tensor({1, 1, 2, 2});
  auto conv =
      make_op(CONV, {input, make_tensor({4}, {1, 1, 1, 1}), make_tensor({1}, {0})}, out, ConvAttributes{{2, 2}}.map());
  const std::string log = conv.run();
  const size_t start = log.find("../zorvel/kernel/conv_compute.cpp:");
  ASSERT_NE(start, std::string::npos);
  const size_t first = log.find("] kernel run start\n");
  const size_t elapsed = log.find("] Elapsed time: ");
  const size_t end = log.find("] kernel run end\n");
  EXPECT_TRUE(first < elapsed && elapsed < end && end != std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);

  const std::vector<float> first_run = out->get_data();
  conv.run();
  EXPECT_EQ(bits_of(out->get_data()), bits_of(first_run));
  input->set_data({0, 0, 0, 0, 0, 0, 0, 0, 1});
  conv.run();
  EXPECT_EQ(out->get_data(), (std::vector<float>{0, 0, 0, 1}));
}

// The strategies, short for the tables.
constexpr ConvStrategy kBias = ConvStrategy::BIAS_ONLY;
constexpr ConvStrategy kPositions = ConvStrategy::POINTWISE_POSITIONS;
constexpr ConvStrategy kChannels = ConvStrategy::POINTWISE_CHANNELS;
constexpr ConvStrategy kRuns = ConvStrategy::DEPTHWISE_RUNS_IN_PLACE;
constexpr ConvStrategy kEdgeCopies = ConvStrategy::DEPTHWISE_RUNS_EDGE_COPIES;
constexpr ConvStrategy kPhases = ConvStrategy::DEPTHWISE_RUNS_PHASES;
constexpr ConvStrategy kPlanes = ConvStrategy::DEPTHWISE_PLANES;
constexpr ConvStrategy kPaddedCopy = ConvStrategy::DEPTHWISE_PLANES_PADDED_COPY;
constexpr ConvStrategy kDirect = ConvStrategy::DIRECT;

const char* name_of(ConvStrategy strategy) {
  switch (strategy) {
    case ConvStrategy::BIAS_ONLY:
      return "BIAS_ONLY";
    case ConvStrategy::POINTWISE_POSITIONS:
      return "POINTWISE_POSITIONS";
    case ConvStrategy::POINTWISE_CHANNELS:
      return "POINTWISE_CHANNELS";
    case ConvStrategy::DEPTHWISE_RUNS_IN_PLACE:
      return "DEPTHWISE_RUNS_IN_PLACE";
    case ConvStrategy::DEPTHWISE_RUNS_EDGE_COPIES:
      return "DEPTHWISE_RUNS_EDGE_COPIES";
    case ConvStrategy::DEPTHWISE_RUNS_PHASES:
      return "DEPTHWISE_RUNS_PHASES";
    case ConvStrategy::DEPTHWISE_PLANES:
      return "DEPTHWISE_PLANES";
    case ConvStrategy::DEPTHWISE_PLANES_PADDED_COPY:
      return "DEPTHWISE_PLANES_PADDED_COPY";
    case ConvStrategy::DIRECT:
      return "DIRECT";
  }
  return "unknown";
}

// The strategy a case is meant for on each path.
struct Meant {
  ConvStrategy avx512, avx2, sse2;
};
constexpr Meant all(ConvStrategy strategy) { return {strategy, strategy, strategy}; }

// One convolution of the tables: what it is, the strategy it is meant for,
// the geometry, and the output size (derived from the window when 0).
struct ConvCase {
  const char* name;
  Meant meant;
  std::vector<int> input_shape;  // n, c, h, w
  int out_channels;
  ConvAttributes attributes;
  int output_height = 0;
  int output_width = 0;
  bool special_weights = false;
};

int natural_size(int input, int pad_begin, int pad_end, int window, int stride, int dilation) {
  const int reach = (window - 1) * dilation + 1;
  const int room = input + pad_begin + pad_end - reach;
  return stride == 0 ? 3 : room / stride + 1;
}

// Every strategy on every path, around the sizes of its vectors, tiles,
// bands and chunks, and the geometries that pick one strategy or another.
const std::vector<ConvCase>& table_cases() {
  // clang-format off
  static const std::vector<ConvCase> cases = {
      // Pointwise across positions: positions around the vector widths 4, 8, 16 and the tile widths 8, 16, 32
      // (w - 1, w, w + 1, 2w + 3), output channels around the block rows 4 and 8, the last block moved back.
      {"pointwise: 32 positions, 9 output channels", all(kPositions), {1, 5, 4, 8}, 9, {{1, 1}}},
      {"pointwise: 31 positions, 8 output channels", all(kPositions), {1, 3, 1, 31}, 8, {{1, 1}}},
      {"pointwise: 33 positions, 7 output channels", all(kPositions), {1, 4, 1, 33}, 7, {{1, 1}}},
      {"pointwise: 15 positions, fewer than an AVX-512 vector", {kDirect, kPositions, kPositions}, {1, 6, 3, 5}, 4,
       {{1, 1}}},
      {"pointwise: 67 positions in one column", all(kPositions), {1, 2, 67, 1}, 5, {{1, 1}}},
      {"pointwise: two images of 16 positions, 17 output channels", all(kPositions), {2, 16, 4, 4}, 17, {{1, 1}}},
      {"pointwise: an output shorter than the input", {kDirect, kDirect, kPositions}, {1, 8, 3, 3}, 3, {{1, 1}}, 2, 3},
      {"pointwise: one output channel", all(kPositions), {1, 7, 2, 9}, 1, {{1, 1}}},
      {"pointwise: 7 positions, fewer than an AVX2 vector", {kDirect, kDirect, kPositions}, {1, 3, 1, 7}, 9, {{1, 1}}},
      {"pointwise: 17 positions, 3 output channels", all(kPositions), {1, 3, 1, 17}, 3, {{1, 1}}},
      {"pointwise: 40 positions, 3 output channels, wide single rows", all(kPositions), {1, 5, 4, 10}, 3, {{1, 1}}},
      {"pointwise: 12 positions, 3 output channels, narrow single rows", {kDirect, kPositions, kPositions},
       {1, 5, 3, 4}, 3, {{1, 1}}},
      {"pointwise: 35 positions, 16 output channels", all(kPositions), {1, 5, 5, 7}, 16, {{1, 1}}},
      {"pointwise: 49 positions, 9 output channels", all(kPositions), {1, 4, 7, 7}, 9, {{1, 1}}},
      {"pointwise: 196 positions, 8 output channels", all(kPositions), {1, 9, 14, 14}, 8, {{1, 1}}},
      {"pointwise: 4 positions, fewer than the wider paths' vectors", {kDirect, kDirect, kPositions}, {1, 3, 2, 2}, 5,
       {{1, 1}}},
      // Stripes: many positions over few input channels, and many input channels over few positions; blocks of
      // output channels across stripes, the last moved back.
      {"pointwise stripes: 5000 positions over 16 input channels", all(kPositions), {1, 16, 50, 100}, 9, {{1, 1}}},
      {"pointwise stripes: 200 positions over 300 input channels", all(kPositions), {1, 300, 10, 20}, 8, {{1, 1}}},
      {"pointwise stripes: 30 output channels", all(kPositions), {1, 300, 10, 20}, 30, {{1, 1}}},
      // Pointwise across output channels where the widest path leaves fewer lanes unused that way: positions
      // around its slices of 7 and 14, output channels around its blocks of 32 (the last moved back), input
      // channels around the 16 x 16 squares in which it packs the weights.
      {"pointwise across channels: 64 channels, 49 positions", {kChannels, kPositions, kPositions},
       {1, 17, 7, 7}, 64, {{1, 1}}, 0, 0, true},
      {"pointwise across channels: 60 channels, 196 positions", {kChannels, kPositions, kPositions},
       {1, 16, 14, 14}, 60, {{1, 1}}},
      {"pointwise across channels: one input channel", {kChannels, kPositions, kPositions}, {1, 1, 4, 5}, 32, {{1, 1}}},
      {"pointwise across channels: 33 input channels, 17 positions", {kChannels, kPositions, kPositions},
       {1, 33, 1, 17}, 32, {{1, 1}}},
      {"pointwise across channels: 96 channels, 100 positions", {kChannels, kPositions, kPositions},
       {1, 20, 10, 10}, 96, {{1, 1}}},
      {"pointwise across channels: an output shorter than the input", {kChannels, kPositions, kPositions},
       {1, 8, 8, 7}, 32, {{1, 1}}, 7, 7},
      {"pointwise across channels: two groups", {kChannels, kPositions, kPositions}, {1, 10, 5, 7}, 64,
       {{1, 1}, {0, 0, 0, 0}, {1, 1}, {1, 1}, {2}}},
      {"pointwise across channels: two images", {kChannels, kPositions, kPositions}, {2, 3, 7, 7}, 32, {{1, 1}}},
      // A 1x1 window that cannot read its input in place: stride, padding, an output taller than the input.
      {"1x1 at stride 2", all(kDirect), {1, 4, 7, 7}, 6, {{1, 1}, {0, 0, 0, 0}, {2, 2}}},
      {"1x1 with padding", all(kDirect), {1, 3, 5, 6}, 5, {{1, 1}, {1, 2, 0, 1}}},
      {"1x1 with an output taller than the input", all(kDirect), {1, 3, 4, 8}, 4, {{1, 1}, {0, 0, 0, 2}}},
      // Direct: stem-like 3x3 stride 2, pad 1, output widths around the vector widths, and plain 3x3 windows;
      // output channels around the direct tiles' 16, 8 and 4.
      {"direct 3x3 stride 2: 6 output columns", all(kDirect), {1, 3, 11, 11}, 8, {{3, 3}, {1, 1, 1, 1}, {2, 2}}},
      {"direct 3x3 stride 2: 9 output columns", all(kDirect), {1, 3, 16, 17}, 9, {{3, 3}, {1, 1, 1, 1}, {2, 2}},
       0, 0, true},
      {"direct 3x3 stride 2: 16 output columns", all(kDirect), {1, 3, 5, 31}, 8, {{3, 3}, {1, 1, 1, 1}, {2, 2}}},
      {"direct 3x3 stride 2: 17 output columns, 3 output channels", all(kDirect), {1, 3, 4, 33}, 3,
       {{3, 3}, {1, 1, 1, 1}, {2, 2}}},
      {"direct 3x3 stride 2: 33 output columns", all(kDirect), {1, 3, 3, 65}, 9, {{3, 3}, {1, 1, 1, 1}, {2, 2}},
       0, 0, true},
      {"direct 3x3 stride 2: 35 output columns, 17 output channels", all(kDirect), {1, 3, 3, 69}, 17,
       {{3, 3}, {1, 1, 1, 1}, {2, 2}}},
      {"direct 3x3: 6 output columns", all(kDirect), {1, 2, 6, 6}, 5, {{3, 3}, {1, 1, 1, 1}}, 0, 0, true},
      {"direct 3x3: 16 output columns, 4 output channels", all(kDirect), {1, 2, 4, 16}, 4, {{3, 3}, {1, 1, 1, 1}}},
      {"direct 3x3: uneven pads, column stride 2", all(kDirect), {1, 2, 3, 35}, 9, {{3, 3}, {0, 2, 1, 0}, {1, 2}}},
      {"direct 3x3: column stride 3, gathered", all(kDirect), {1, 2, 7, 40}, 5, {{3, 3}, {1, 1, 1, 1}, {3, 3}}},
      {"direct 3x3: column stride 3, 16 output channels", all(kDirect), {1, 2, 8, 40}, 16,
       {{3, 3}, {0, 0, 0, 0}, {1, 3}}},
      {"8 output channels per input channel", all(kDirect), {1, 2, 5, 5}, 16,
       {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {2}}},
      // Depthwise runs in place (at strides 1, input rows as wide as the output rows); SSE2 copies the planes at
      // the input's ends where the window reaches above or left of the plane, or the last vector past it.
      // Vectors over several rows, rows around the vector widths, channel multipliers, masked and whole
      // stretches, whole stretches leaving 4, 2 and 1 vectors after the chunks of 8.
      {"depthwise runs: 3x3, 9 rows of 9 columns", {kRuns, kRuns, kEdgeCopies}, {1, 6, 9, 9}, 6,
       {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {6}}, 0, 0, true},
      {"depthwise runs: 2 output channels per input channel, two images", {kRuns, kRuns, kEdgeCopies},
       {2, 4, 5, 5}, 8, {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {4}}},
      {"depthwise runs: 70 columns", {kRuns, kRuns, kEdgeCopies}, {1, 3, 5, 70}, 3,
       {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {3}}, 0, 0, true},
      {"depthwise runs: a single input row", {kRuns, kRuns, kEdgeCopies}, {1, 2, 1, 15}, 2,
       {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {2}}},
      {"depthwise runs: 8 rows of 16 columns", {kRuns, kRuns, kEdgeCopies}, {1, 2, 8, 16}, 2,
       {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {2}}},
      {"depthwise runs: 9 rows of 17 columns", {kRuns, kRuns, kEdgeCopies}, {1, 2, 9, 17}, 2,
       {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {2}}, 0, 0, true},
      {"depthwise runs: 17 rows of 35 columns, 3 output channels per input channel", {kRuns, kRuns, kEdgeCopies},
       {1, 2, 17, 35}, 6, {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {2}}},
      {"depthwise runs: rows of 3 columns", {kRuns, kRuns, kEdgeCopies}, {1, 3, 7, 3}, 3,
       {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {3}}},
      {"depthwise runs: 5x5, dilations 2", {kRuns, kRuns, kEdgeCopies}, {1, 2, 11, 19}, 2,
       {{5, 5}, {4, 4, 4, 4}, {1, 1}, {2, 2}, {2}}},
      {"depthwise runs: 1x3", {kRuns, kRuns, kEdgeCopies}, {1, 3, 4, 9}, 3, {{1, 3}, {1, 1, 0, 0}, {1, 1}, {1, 1}, {3}}},
      {"depthwise runs: vectors over several rows", {kRuns, kRuns, kEdgeCopies}, {1, 3, 3, 5}, 3,
       {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {3}}},
      {"depthwise runs: an output shorter than the input", {kRuns, kRuns, kEdgeCopies}, {1, 2, 7, 9}, 2,
       {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {2}}, 4, 9},
      {"depthwise runs: uneven pads", {kRuns, kRuns, kEdgeCopies}, {1, 2, 6, 10}, 4,
       {{3, 3}, {2, 0, 0, 2}, {1, 1}, {1, 1}, {2}}, 0, 0, true},
      {"depthwise runs: dilations 2", {kRuns, kRuns, kEdgeCopies}, {1, 2, 9, 12}, 2,
       {{3, 3}, {2, 2, 2, 2}, {1, 1}, {2, 2}, {2}}},
      {"depthwise runs: whole stretches", {kRuns, kRuns, kEdgeCopies}, {1, 2, 4, 200}, 2,
       {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {2}}},
      {"depthwise runs: whole stretches leaving 4, 2 and 1 vectors", {kRuns, kRuns, kEdgeCopies}, {1, 2, 3, 223}, 2,
       {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {2}}},
      {"depthwise runs: no top or left padding, read in place on every path", all(kRuns), {1, 2, 7, 9}, 2,
       {{3, 3}, {0, 2, 0, 0}, {1, 1}, {1, 1}, {2}}, 3, 9},
      {"depthwise runs: a plane too large to table on SSE2", {kRuns, kRuns, kPaddedCopy}, {1, 1, 130, 130}, 1,
       {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {1}}},
      // Depthwise runs over phase planes (strides up to 2, output rows of at most a vector): odd and even input
      // widths, a stride in one direction only, output rows of exactly a vector, a dilation, a window larger
      // than the input; and windows that reach past the phase columns kept, computed per plane instead.
      {"depthwise runs over phase planes: stride 2", all(kPhases), {1, 5, 10, 7}, 5,
       {{3, 3}, {1, 1, 1, 1}, {2, 2}, {1, 1}, {5}}},
      {"depthwise runs over phase planes: odd input width", {kPhases, kPhases, kPaddedCopy}, {1, 3, 9, 13}, 3,
       {{3, 3}, {1, 1, 1, 1}, {2, 2}, {1, 1}, {3}}, 0, 0, true},
      {"depthwise runs over phase planes: even input width, two images", all(kPhases), {2, 2, 6, 6}, 4,
       {{3, 3}, {1, 1, 1, 1}, {2, 2}, {1, 1}, {2}}},
      {"depthwise runs over phase planes: a row stride only", {kPhases, kPhases, kPaddedCopy}, {1, 2, 6, 5}, 2,
       {{3, 3}, {1, 1, 1, 1}, {2, 1}, {1, 1}, {2}}},
      {"depthwise runs over phase planes: a column stride only", {kPhases, kPhases, kPaddedCopy}, {1, 2, 5, 9}, 2,
       {{3, 3}, {1, 1, 1, 1}, {1, 2}, {1, 1}, {2}}},
      {"depthwise runs over phase planes: output rows of 8 columns", {kPhases, kPhases, kPaddedCopy}, {1, 2, 8, 16},
       2, {{3, 3}, {1, 1, 1, 1}, {2, 2}, {1, 1}, {2}}},
      {"depthwise runs over phase planes: output rows of 16 columns", {kPhases, kPlanes, kPaddedCopy},
       {1, 2, 5, 32}, 2, {{3, 3}, {1, 1, 1, 1}, {2, 2}, {1, 1}, {2}}},
      {"depthwise runs over phase planes: dilations 2", {kPhases, kPhases, kPaddedCopy}, {1, 2, 9, 11}, 2,
       {{3, 3}, {2, 2, 2, 2}, {2, 2}, {2, 2}, {2}}},
      {"depthwise runs over phase planes: windows past the padding", {kPhases, kPlanes, kPaddedCopy}, {1, 2, 6, 7},
       2, {{3, 3}, {3, 3, 3, 3}, {1, 1}, {1, 1}, {2}}},
      {"depthwise runs over phase planes: a window larger than the input", all(kPhases), {1, 1, 2, 3}, 2,
       {{5, 4}, {2, 2, 1, 2}}},
      {"depthwise, windows past the phase columns kept", all(kPlanes), {1, 2, 9, 9}, 2,
       {{3, 3}, {0, 0, 0, 0}, {2, 2}, {1, 1}, {2}}},
      // Depthwise per plane (output rows wider than a vector where the input rows are not as wide, or a
      // stride beyond 2), SSE2 over a copy with the padding where that stays small: bands of output rows around
      // their 8 and 4 rows, the last moved back; rows of a vector and one; the inner loop at column strides 1
      // and 2 (window rows all inside the input, vectors whole side by side) and the chunks of single vectors and
      // of two at the rows' ends; a column stride gathered lane by lane.
      {"depthwise per plane: 9 rows of 17 columns", {kPlanes, kPlanes, kPaddedCopy}, {1, 2, 9, 18}, 2,
       {{3, 3}, {1, 0, 1, 1}, {1, 1}, {1, 1}, {2}}},
      {"depthwise per plane: 17 rows of 35 columns, 3 output channels per input channel",
       {kPlanes, kPlanes, kPaddedCopy}, {1, 2, 17, 36}, 6, {{3, 3}, {1, 0, 1, 1}, {1, 1}, {1, 1}, {2}}},
      {"depthwise per plane: 3 rows, fewer than a band", {kPlanes, kPlanes, kPaddedCopy}, {1, 3, 3, 20}, 3,
       {{3, 3}, {1, 0, 1, 1}, {1, 1}, {1, 1}, {3}}},
      {"depthwise per plane: no padding, the inner loop at column stride 1", all(kPlanes), {1, 4, 40, 64}, 4,
       {{3, 3}, {0, 0, 0, 0}, {1, 1}, {1, 1}, {4}}},
      {"depthwise per plane: a left pad of 20, chunks of two vectors", {kPlanes, kPlanes, kPaddedCopy},
       {1, 4, 20, 64}, 4, {{3, 3}, {20, 0, 0, 0}, {1, 1}, {1, 1}, {4}}},
      {"depthwise per plane: stride 2, 17 output columns", {kPlanes, kPlanes, kPaddedCopy}, {1, 2, 9, 33}, 2,
       {{3, 3}, {1, 1, 1, 1}, {2, 2}, {1, 1}, {2}}},
      {"depthwise per plane: stride 2, uneven pads", {kPlanes, kPlanes, kPaddedCopy}, {1, 2, 9, 31}, 2,
       {{3, 3}, {0, 1, 1, 0}, {2, 2}, {1, 1}, {2}}},
      {"depthwise per plane: 2x3, strides 2 and 3, dilations 2", {kPlanes, kPlanes, kPaddedCopy}, {1, 2, 6, 40}, 2,
       {{2, 3}, {2, 1, 0, 1}, {2, 3}, {2, 2}, {2}}},
      {"depthwise per plane: column stride 3, gathered", {kPlanes, kPlanes, kPaddedCopy}, {1, 3, 10, 50}, 3,
       {{3, 3}, {1, 1, 1, 1}, {3, 3}, {1, 1}, {3}}},
      {"depthwise per plane: column stride 0", {kPlanes, kPlanes, kPaddedCopy}, {1, 2, 5, 6}, 2,
       {{3, 3}, {1, 1, 1, 1}, {1, 0}, {1, 1}, {2}}, 0, 4},
      {"depthwise per plane: padding too wide to copy", all(kPlanes), {1, 2, 4, 5}, 2,
       {{2, 2}, {3000, 3000, 1, 0}, {1, 100}, {1, 3000}, {2}}},
      // Groups, dilations, uneven pads, windows wider than the input.
      {"3 groups of 2 input channels, a 2x3 window", all(kDirect), {1, 6, 7, 8}, 9,
       {{2, 3}, {0, 1, 1, 0}, {1, 2}, {1, 1}, {3}}},
      {"uneven pads, dilations 2", all(kDirect), {1, 2, 9, 9}, 3, {{3, 3}, {2, 0, 1, 3}, {1, 1}, {2, 2}}, 0, 0, true},
      {"pads of 3, strides 3 and 1, dilations 2 and 3", all(kDirect), {1, 3, 6, 5}, 4,
       {{2, 2}, {3, 3, 3, 3}, {3, 1}, {2, 3}}},
      // Windows so wide that a row's column terms are kept a part of its vectors at a time.
      {"depthwise per plane: 33000 window columns at dilation 0", all(kPlanes), {1, 2, 1, 20}, 2,
       {{1, 33000}, {0, 0, 0, 0}, {1, 1}, {1, 0}, {2}}},
      {"direct: 33000 window columns at dilation 0", all(kDirect), {1, 2, 1, 20}, 3,
       {{1, 33000}, {0, 0, 0, 0}, {1, 1}, {1, 0}}},
      // Strides and dilations of 0 read the same window again.
      {"strides and dilations of 0", all(kDirect), {1, 2, 4, 5}, 3, {{2, 2}, {0, 0, 0, 0}, {0, 1}, {1, 0}}, 3, 4},
      // Nothing to add: every output is the bias; and a single output position.
      {"no input channel", all(kBias), {1, 0, 3, 3}, 3, {{3, 3}, {1, 1, 1, 1}}},
      {"an empty window", all(kBias), {1, 2, 3, 3}, 2, {{0, 0}}, 3, 3},
      {"a single output position", all(kDirect), {1, 2, 3, 3}, 2, {{3, 3}}},
  };
  // clang-format on
  return cases;
}

using ConvOnEachPath = OnEachInstructionPath;

// The shapes and element counts of a case of the tables.
struct CaseShapes {
  explicit CaseShapes(const ConvCase& c) {
    const ConvAttributes& a = c.attributes;
    const int height = c.output_height ? c.output_height
                                       : natural_size(c.input_shape[2], a.pads[2], a.pads[3], a.kernel_shape[0],
                                                      a.strides[0], a.dilations[0]);
    const int width = c.output_width ? c.output_width
                                     : natural_size(c.input_shape[3], a.pads[0], a.pads[1], a.kernel_shape[1],
                                                    a.strides[1], a.dilations[1]);
    out_shape = {c.input_shape[0], c.out_channels, height, width};
    input_count = c.input_shape[0] * c.input_shape[1] * c.input_shape[2] * c.input_shape[3];
    terms = (c.input_shape[1] / a.group[0]) * a.kernel_shape[0] * a.kernel_shape[1];
    weight_count = c.out_channels * terms;
    out_count = out_shape[0] * out_shape[1] * out_shape[2] * out_shape[3];
  }

  std::vector<int> out_shape;
  int input_count, terms, weight_count, out_count;  // terms: of one output element
};

// The selected path computes a case by the strategy the case is meant for
// there.
void expect_meant_strategy(const ConvCase& c) {
  const ConvAttributes& a = c.attributes;
  const InstructionPath& path = active_instruction_path();
  const ConvGeometry geometry =
      conv_geometry(a.dilations, a.group, a.kernel_shape, a.pads, a.strides, c.input_shape, CaseShapes(c).out_shape);
  const std::string name = path.name;
  const ConvStrategy meant = name == "avx512" ? c.meant.avx512 : name == "avx2" ? c.meant.avx2 : c.meant.sse2;
  EXPECT_STREQ(name_of(conv_strategy(geometry, path)), name_of(meant));
}

// Runs a case with input, weight and bias values from `draw` (given the rng
// and a count) and compares with the plain loop, bit for bit.
void expect_plain_loop_result(const ConvCase& c, std::mt19937& rng,
                              const std::function<std::vector<float>(std::mt19937&, int, bool)>& draw) {
  expect_meant_strategy(c);
  const ConvAttributes& a = c.attributes;
  const CaseShapes shapes(c);
  const std::vector<int>& out_shape = shapes.out_shape;
  const int input_count = shapes.input_count, weight_count = shapes.weight_count, out_count = shapes.out_count;
  std::vector<float> input = draw(rng, input_count, false);
  std::vector<float> weight = draw(rng, weight_count, c.special_weights);
  std::vector<float> bias = draw(rng, c.out_channels, false);
  std::vector<float> expected(out_count), got(out_count, 12345.0f);
  conv_reference(input.data(), weight.data(), bias.data(), expected.data(), a.dilations, a.group, a.kernel_shape,
                 a.pads, a.strides, c.input_shape, out_shape);
  conv_func(input.data(), weight.data(), bias.data(), got.data(), a.dilations, a.group, a.kernel_shape, a.pads,
            a.strides, c.input_shape, out_shape);
  EXPECT_EQ(bits_of(got), bits_of(expected));
}

TEST_P(ConvOnEachPath, MatchesThePlainLoopBitForBit) {
  std::mt19937 rng(20241214);
  for (const ConvCase& c : table_cases()) {
    SCOPED_TRACE(c.name);
    expect_plain_loop_result(c, rng,
                             [](std::mt19937& r, int count, bool special) { return random_values(r, count, special); });
  }
}

float from_bits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A convolution for each way of computing one, for the NaN tests: the tiles
// across positions (blocks of rows and single rows, wide and narrow), the
// tiles across output channels, the depthwise planes (chunks read term by
// term and the load-only inner loop, at column strides 1, 2 and gathered),
// the depthwise runs (masked and whole stretches, in place, with edge copies
// and over phase planes) and the direct tiles (blocks of the path's rows, of
// 4 and single rows, at column strides 1, 2 and gathered).
const std::vector<ConvCase>& each_way() {
  // clang-format off
  static const std::vector<ConvCase> cases = {
      {"pointwise in place", all(kPositions), {1, 4, 3, 7}, 9, {{1, 1}}},
      {"pointwise with a one-vector tail", all(kPositions), {1, 3, 1, 20}, 8, {{1, 1}}},
      {"pointwise, fewer channels than a block", all(kPositions), {1, 3, 2, 9}, 3, {{1, 1}}},
      {"pointwise across output channels", {kChannels, kPositions, kPositions}, {1, 5, 7, 7}, 32, {{1, 1}}},
      {"depthwise runs", {kRuns, kRuns, kEdgeCopies}, {1, 3, 5, 19}, 3, {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {3}}},
      {"depthwise runs read in place on every path", all(kRuns), {1, 2, 7, 9}, 2,
       {{3, 3}, {0, 2, 0, 0}, {1, 1}, {1, 1}, {2}}, 3, 9},
      {"depthwise runs with whole vectors", {kRuns, kRuns, kEdgeCopies}, {1, 2, 3, 200}, 2,
       {{3, 3}, {1, 1, 1, 1}, {1, 1}, {1, 1}, {2}}},
      {"depthwise over phase planes", all(kPhases), {1, 2, 6, 7}, 2, {{3, 3}, {1, 1, 1, 1}, {2, 2}, {1, 1}, {2}}},
      {"depthwise, column stride 2", {kPhases, kPlanes, kPaddedCopy}, {1, 2, 6, 21}, 2,
       {{3, 3}, {1, 1, 1, 1}, {2, 2}, {1, 1}, {2}}},
      {"depthwise per plane with padding", {kPlanes, kPlanes, kPaddedCopy}, {1, 3, 5, 20}, 3,
       {{3, 3}, {1, 0, 1, 1}, {1, 1}, {1, 1}, {3}}},
      {"depthwise per plane without padding", all(kPlanes), {1, 2, 12, 70}, 2,
       {{3, 3}, {0, 0, 0, 0}, {1, 1}, {1, 1}, {2}}},
      {"depthwise per plane, column stride 2, wide rows", {kPlanes, kPlanes, kPaddedCopy}, {1, 2, 37, 134}, 2,
       {{3, 3}, {1, 1, 1, 1}, {2, 2}, {1, 1}, {2}}},
      {"depthwise per plane, column stride 3", {kPlanes, kPlanes, kPaddedCopy}, {1, 2, 6, 21}, 2,
       {{3, 3}, {1, 1, 1, 1}, {3, 3}, {1, 1}, {2}}},
      {"direct", all(kDirect), {1, 2, 5, 18}, 17, {{3, 3}, {1, 1, 1, 1}}},
      {"direct, column stride 2", all(kDirect), {1, 3, 7, 21}, 9, {{3, 3}, {1, 1, 1, 1}, {2, 2}}},
      {"direct, column stride 3", all(kDirect), {1, 2, 6, 20}, 3, {{2, 2}, {0, 0, 0, 0}, {3, 3}}},
  };
  // clang-format on
  return cases;
}

// NaNs with distinct payloads (quiet, signalling, either sign) in the input,
// the weights and the biases, and infinities whose products with zero and
// sums of opposite sign make the hardware's own NaN. Where two NaNs meet, a
// product keeps the input's and a sum the product's, on every path and
// through every way of computing a convolution.
TEST_P(ConvOnEachPath, WhereNaNsMeetTheInputAndTheProductWin) {
  const auto with_nans = [](std::mt19937& rng, int count, bool) {
    std::vector<float> values = random_values(rng, count);
    std::uniform_int_distribution<int> kind(0, 19);
    std::uniform_int_distribution<uint32_t> payload(1, 0x3fffffu);
    const uint32_t nans[] = {0x7fc00000u, 0xffc00000u, 0x7f800000u, 0xff800000u};  // quiet, then signalling
    const float inf = std::numeric_limits<float>::infinity();
    for (float& value : values) {
      const int k = kind(rng);
      if (k < 4) value = from_bits(nans[k] | payload(rng));
      if (k == 4 || k == 5) value = k == 4 ? inf : -inf;
    }
    return values;
  };
  std::mt19937 rng(31);
  for (const ConvCase& c : each_way()) {
    SCOPED_TRACE(c.name);
    expect_plain_loop_result(c, rng, with_nans);
  }
}

// Two NaNs meeting in a sum: the product's is kept, first against the bias's,
// then against the earlier products'. Every term of these cases is a NaN
// (the input's, or the weight's, which a product of a finite or padding
// input with it gives), so that every output element is its last term's
// NaN, quieted, whichever way it is computed.
TEST_P(ConvOnEachPath, OfTwoNaNsInASumTheProductWins) {
  struct TwoNaNs {
    const char* name;
    uint32_t bias, input, weight, last_weight;  // last_weight: each channel's last term
    uint32_t expected;
  };
  const uint32_t one = 0x3f800000u;
  const std::vector<TwoNaNs> table = {
      {"bias NaN, then input NaNs", 0x7fc0000au, 0x7fc0000bu, one, one, 0x7fc0000bu},
      {"negative bias NaN, then signalling input NaNs", 0xffc0000au, 0x7f80000bu, one, one, 0x7fc0000bu},
      {"bias NaN, then weight NaNs, the last one another", 0x7fc0000au, one, 0xffc0000cu, 0x7fc0000du, 0x7fc0000du},
      {"finite bias, weight NaNs, the last one signalling", one, one, 0x7fc0000cu, 0xff80000du, 0xffc0000du},
  };
  for (const TwoNaNs& nans : table) {
    for (const ConvCase& c : each_way()) {
      SCOPED_TRACE(std::string(nans.name) + ", " + c.name);
      expect_meant_strategy(c);
      const ConvAttributes& a = c.attributes;
      const CaseShapes shapes(c);
      std::vector<float> input(shapes.input_count, from_bits(nans.input));
      std::vector<float> weight(shapes.weight_count, from_bits(nans.weight));
      for (int channel_end = shapes.terms; channel_end <= shapes.weight_count; channel_end += shapes.terms) {
        weight[channel_end - 1] = from_bits(nans.last_weight);
      }
      std::vector<float> bias(c.out_channels, from_bits(nans.bias)), got(shapes.out_count);
      conv_func(input.data(), weight.data(), bias.data(), got.data(), a.dilations, a.group, a.kernel_shape, a.pads,
                a.strides, c.input_shape, shapes.out_shape);
      EXPECT_EQ(bits_of(got), std::vector<uint32_t>(got.size(), nans.expected));
    }
  }
}

// Negative zeros only: the sign of each result hangs on every padding term,
// since +0.0 x w + -0.0 is +0.0 for w > 0. Through the tiles and through
// the depthwise planes.
TEST_P(ConvOnEachPath, PaddingTermsKeepTheSignOfZero) {
  const std::vector<int> input_shape{1, 2, 5, 5}, out_shape{1, 2, 5, 5};
  for (const std::vector<int>& group : {std::vector<int>{1}, std::vector<int>{2}}) {
    SCOPED_TRACE("group " + std::to_string(group[0]));
    ConvAttributes a{{3, 3}, {1, 1, 1, 1}};
    a.group = group;
    std::vector<float> input(50, -0.0f), weight(36, 1.0f), bias(2, -0.0f), expected(50), got(50);
    weight[5] = -1.0f;
    conv_reference(input.data(), weight.data(), bias.data(), expected.data(), a.dilations, a.group, a.kernel_shape,
                   a.pads, a.strides, input_shape, out_shape);
    conv_func(input.data(), weight.data(), bias.data(), got.data(), a.dilations, a.group, a.kernel_shape, a.pads,
              a.strides, input_shape, out_shape);
    EXPECT_EQ(bits_of(got), bits_of(expected));
  }
}

// One input channel per group with a stride, dilation or pad far beyond the
// tensors: staging the padded planes for these would take from megabytes up
// to far more than any machine has (strides of 2^30), while the terms read
// are few. Each must still equal the plain loop.
TEST_P(ConvOnEachPath, SparseWindowsOverHugePaddingMatchThePlainLoop) {
  struct HugeCase {
    const char* name;
    std::vector<int> input_shape, out_shape;
    ConvAttributes attributes;
  };
  const int huge = 1 << 20;
  // clang-format off
  const std::vector<HugeCase> cases = {
      {"left pad 2^20 and column dilation 129", {1, 1, 4, 4}, {1, 3, 2, 2},
       {{3, 3}, {huge, 0, 0, 0}, {1, 1}, {1, 129}}},
      {"strides 2^30 on a single output position", {1, 2, 3, 3}, {1, 2, 1, 1},
       {{2, 2}, {0, 0, 0, 0}, {1 << 30, 1 << 30}, {1, 1}, {2}}},
      {"column dilation 2^20 into the right pad", {1, 2, 3, 3}, {1, 2, 2, 3},
       {{2, 2}, {0, huge, 0, 0}, {1, 1}, {1, huge}, {2}}},
  };
  // clang-format on
  std::mt19937 rng(99);
  for (const HugeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ConvAttributes& a = c.attributes;
    const int input_count = c.input_shape[0] * c.input_shape[1] * c.input_shape[2] * c.input_shape[3];
    const int weight_count = c.out_shape[1] * (c.input_shape[1] / a.group[0]) * a.kernel_shape[0] * a.kernel_shape[1];
    const int out_count = c.out_shape[0] * c.out_shape[1] * c.out_shape[2] * c.out_shape[3];
    std::vector<float> input = random_values(rng, input_count), weight = random_values(rng, weight_count);
    std::vector<float> bias = random_values(rng, c.out_shape[1]), expected(out_count), got(out_count, 12345.0f);
    conv_reference(input.data(), weight.data(), bias.data(), expected.data(), a.dilations, a.group, a.kernel_shape,
                   a.pads, a.strides, c.input_shape, c.out_shape);
    conv_func(input.data(), weight.data(), bias.data(), got.data(), a.dilations, a.group, a.kernel_shape, a.pads,
              a.strides, c.input_shape, c.out_shape);
    EXPECT_EQ(bits_of(got), bits_of(expected));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ConvOnEachPath, testing::ValuesIn(available_instruction_paths()));

// A window with no terms over half a billion input channels that hold no
// element, or with 2^31 - 1 columns at dilation 0 but no rows: every output
// is its channel's bias, without a walk through the channels or columns.
TEST(ConvKernel, WindowWithoutTermsGivesTheBiasAtOnce) {
  const int channels = 1 << 29;  // the padded input, channels x 1 x 3, stays within int
  const int widest = std::numeric_limits<int>::max();
  for (const std::vector<int>& window : {std::vector<int>{0, 0}, std::vector<int>{1, 0}, std::vector<int>{0, widest}}) {
    SCOPED_TRACE("kernel_shape " + std::to_string(window[0]) + " x " + std::to_string(window[1]));
    auto out = make_tensor({1, 2, 1, 3});
    const ConvAttributes attributes{window, {0, 3, 0, 0}, {1, 1}, {1, 0}};
    make_op(CONV, {make_tensor({1, channels, 1, 0}), make_tensor({0}), make_tensor({2}, {1.5f, -2})}, out,
            attributes.map())
        .run();
    EXPECT_EQ(out->get_data(), (std::vector<float>{1.5f, 1.5f, 1.5f, -2, -2, -2}));
  }
}

// No output channel, yet 13089 images, 1.16e9 groups and 29700 positions a
// plane: the loops over them must not even start. The output is also the
// input tensor, which an empty output leaves alone.
TEST(ConvKernel, EmptyOutputWithHugeCountsFinishesAtOnce) {
  auto tensor = make_tensor({13089, 0, 14850, 2});
  ConvAttributes attributes{{0, 0}};
  attributes.group = {1157627905};
  make_op(CONV, {tensor, make_tensor({3, 33554435, 0, 3}), make_tensor({0})}, tensor, attributes.map()).run();
  EXPECT_EQ(tensor->get_size(), 0);
}

// An output tensor that is also one of the inputs: every input is read as it
// was before the run.
TEST(ConvKernel, OutputSharedWithAnInputReadsTheOriginalValues) {
  std::mt19937 rng(7);
  const ConvAttributes a{{2, 2}};
  const std::vector<int> input_shape{1, 2, 3, 3}, out_shape{1, 2, 2, 2};
  for (int shared = 0; shared < 3; ++shared) {
    SCOPED_TRACE("shared input " + std::to_string(shared));
    std::vector<float> input = random_values(rng, 18), weight = random_values(rng, 16), bias = random_values(rng, 2);
    std::vector<float> expected(8);
    conv_reference(input.data(), weight.data(), bias.data(), expected.data(), a.dilations, a.group, a.kernel_shape,
                   a.pads, a.strides, input_shape, out_shape);
    std::vector<float>& target = shared == 0 ? input : shared == 1 ? weight : bias;
    target.resize(std::max<size_t>(target.size(), 8));
    conv_func(input.data(), weight.data(), bias.data(), target.data(), a.dilations, a.group, a.kernel_shape, a.pads,
              a.strides, input_shape, out_shape);
    EXPECT_EQ(bits_of({target.begin(), target.begin() + 8}), bits_of(expected));
  }
}

// A valid 3x3 convolution and one broken limit at a time.
struct Refusal {
  const char* name;
  std::function<void(TensorList& inputs, std::shared_ptr<Tensor>& out, ConvAttributes& attributes)> breaks;
  const char* message;
};

TEST(ConvKernel, RefusesBrokenLimitsBeforeWritingAnything) {
  const std::vector<Refusal> refusals = {
      {"no bias", [](TensorList& in, auto&, auto&) { in.pop_back(); }, "bias tensor is missing"},
      {"no weight", [](TensorList& in, auto&, auto&) { in.resize(1); }, "weight tensor is missing"},
      {"short dilations", [](auto&, auto&, ConvAttributes& a) { a.dilations = {1}; }, "\"dilations\" needs at least 2"},
      {"no group", [](auto&, auto&, ConvAttributes& a) { a.group = {}; }, "\"group\" needs at least 1"},
      {"short kernel_shape", [](auto&, auto&, ConvAttributes& a) { a.kernel_shape = {3}; }, "\"kernel_shape\""},
      {"short pads",
       [](auto&, auto&, ConvAttributes& a) {
         a.pads = {1, 1, 1};
       },
       "\"pads\" needs at least 4"},
      {"no strides", [](auto&, auto&, ConvAttributes& a) { a.strides = {}; }, "\"strides\""},
      {"3-d input",
       [](TensorList& in, auto&, auto&) {
         in[0] = make_tensor({2, 6, 6});
       },
       "input tensor needs 4"},
      {"5-d output",
       [](auto&, auto& out, auto&) {
         out = make_tensor({1, 1, 3, 6, 6});
       },
       "output tensor needs 4"},
      {"group 0", [](auto&, auto&, ConvAttributes& a) { a.group = {0}; }, "\"group\" must be at least 1"},
      {"group -2", [](auto&, auto&, ConvAttributes& a) { a.group = {-2}; }, "\"group\" must be at least 1"},
      {"input channels not a multiple of group",
       [](TensorList& in, auto& out, ConvAttributes& a) {
         a.group = {2};
         in[0] = make_tensor({1, 3, 6, 6});
         out = make_tensor({1, 4, 6, 6});
       },
       "not both multiples of group 2"},
      {"output channels not a multiple of group",
       [](auto&, auto& out, ConvAttributes& a) {
         a.group = {2};
         out = make_tensor({1, 3, 6, 6});
       },
       "not both multiples of group 2"},
      {"negative pad",
       [](auto&, auto&, ConvAttributes& a) {
         a.pads = {1, 1, -1, 1};
       },
       "\"pads\" has a negative"},
      {"negative stride",
       [](auto&, auto&, ConvAttributes& a) {
         a.strides = {1, -1};
       },
       "\"strides\" has a negative"},
      {"negative dilation",
       [](auto&, auto&, ConvAttributes& a) {
         a.dilations = {-1, 1};
       },
       "\"dilations\" has"},
      {"negative window",
       [](auto&, auto&, ConvAttributes& a) {
         a.kernel_shape = {3, -3};
       },
       "\"kernel_shape\" has"},
      {"output too tall",
       [](auto&, auto& out, auto&) {
         out = make_tensor({1, 2, 7, 6});
       },
       "output height 7"},
      {"output too wide",
       [](auto&, auto& out, ConvAttributes& a) {
         a.strides = {1, 2};
         out = make_tensor({1, 2, 6, 4});
       },
       "output width 4"},
      {"dilation past the input",
       [](auto&, auto&, ConvAttributes& a) {
         a.dilations = {1, 3};
       },
       "output width 6"},
      {"weight too small",
       [](TensorList& in, auto&, auto&) {
         in[1] = make_tensor({2, 2, 3, 2});
       },
       "weight tensor holds 24 element(s), needs 36"},
      {"bias too small", [](TensorList& in, auto&, auto&) { in[2] = make_tensor({1}); }, "bias tensor holds 1"},
      {"output buffer too small for two images",
       [](TensorList& in, auto&, auto&) {
         in[0] = make_tensor({2, 2, 6, 6});
       },
       "output tensor holds 72"},
      {"padded height beyond int",
       [](auto&, auto&, ConvAttributes& a) {
         a.pads = {1, 1, 2147483647, 1};
       },
       "padded input height exceeds"},
      {"padded input beyond int",
       [](auto&, auto&, ConvAttributes& a) {
         a.pads = {1, 1, 1, 1500000000};
       },
       "the padded input exceeds"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    TensorList inputs{make_tensor({1, 2, 6, 6}, std::vector<float>(72, 1.0f)),
                      make_tensor({2, 2, 3, 3}, std::vector<float>(36, 1.0f)), make_tensor({2}, {0, 0})};
    auto out = make_tensor({1, 2, 6, 6});
    ConvAttributes attributes{{3, 3}, {1, 1, 1, 1}};
    refusal.breaks(inputs, out, attributes);
    out->set_data(std::vector<float>(out->get_size(), -7.0f));
    auto conv = make_op(CONV, inputs, out, attributes.map());
    expect_refused_run(*conv.kernel, "Conv", refusal.message);
  }
}

TEST(ConvKernel, RefusesToRunWithoutRecordOrOutput) {
  auto kernel = KernelFactory::global().create(CONV);
  expect_refused_run(*kernel, "Conv", "no parameter record");
  auto conv = make_op(CONV, {make_tensor({1, 1, 1, 1}, {1}), make_tensor({1}, {1}), make_tensor({1}, {0})}, nullptr,
                      ConvAttributes{{1, 1}}.map());
  expect_refused_run(*conv.kernel, "Conv", "the output tensor is missing");
}

}  // namespace
