/*
 * Tests the Gemm kernel in two ways: worked examples and refusals run it through make_op, while
 * parameterised tests call gemm_func directly on each available instruction path and require the
 * exact bits of gemm_reference. The examples fix how alpha, transB, beta and each bias shape are
 * read. Further tests cover empty dimensions, a three-dimensional input, an output that shares a
 * buffer with an input, NaN propagation and the three log lines a run writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/gemm_compute.h"
#include "kernel/x86/instruction_paths.h"
#include "reference/conv_gemm_reference.h"
#include "tests/support/conv_gemm_values.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;
using namespace zorvel_reference;

namespace {

// beta defaults to {1}; passing {} leaves the attribute present but empty.
AttributeMap gemm_attributes(std::vector<int> alpha, std::vector<int> transB, std::vector<int> beta = {1}) {
  return {{"alpha", alpha}, {"beta", beta}, {"transB", transB}};
}

// Input [2, 3] and weight [3, 4]; the product's rows are [38 44 50 56] and
// [83 98 113 128].
const std::vector<float> kInput{1, 2, 3, 4, 5, 6};
const std::vector<float> kWeight{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// This is kWeight stored as [4, 3], with row j holding column j, so a transposed read gives the
// same product.
const std::vector<float> kWeightTransposed{1, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 12};
// Row 0, column 0 is 1 x 1 + 2 x 5 + 3 x 9 = 38, and row 1, column 0 is 4 x 1 + 5 x 5 + 6 x 9 =
// 83.
const std::vector<float> kProduct{38, 44, 50, 56, 83, 98, 113, 128};

// add must hold at least as many values as values.
std::vector<float> plus(std::vector<float> values, const std::vector<float>& add) {
  for (size_t i = 0; i < values.size(); ++i) values[i] += add[i];
  return values;
}

struct Example {
  const char* name;
  std::vector<float> weight;
  std::vector<int> weight_shape;
  std::vector<int> bias_shape;
  std::vector<float> bias;
  AttributeMap attributes;
  std::vector<float> expected;
};

// The table expects any nonzero transB, 5 and -1 included, to read the weight as [N, K], and beta
// never to change the result. A bias whose first dimension is N is expected to be one row added to
// every output row, using only its first N values even from [4, 5]. [2, 4] with M = 2 is expected
// to be added whole, while [1, 4] with M = 2, or a scalar, adds nothing.
TEST(GemmKernel, WorkedExamples) {
  const std::vector<float> row{0.5f, -1, 2, 100};
  // The row bias is repeated for both of the M = 2 output rows; doubled is kProduct times two, for
  // alpha 2.
  const std::vector<float> row_on_both{0.5f, -1, 2, 100, 0.5f, -1, 2, 100};
  const std::vector<float> full{1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<float> doubled{76, 88, 100, 112, 166, 196, 226, 256};
  // clang-format off
  const std::vector<Example> examples = {
      {"row bias", kWeight, {3, 4}, {4}, row, gemm_attributes({1}, {0}), plus(kProduct, row_on_both)},
      {"transB 1", kWeightTransposed, {4, 3}, {4}, row, gemm_attributes({1}, {1}), plus(kProduct, row_on_both)},
      {"transB 5", kWeightTransposed, {4, 3}, {}, {0}, gemm_attributes({1}, {5}), kProduct},
      {"transB -1", kWeightTransposed, {4, 3}, {}, {0}, gemm_attributes({1}, {-1}), kProduct},
      {"alpha 2 leaves the bias alone", kWeight, {3, 4}, {4}, row, gemm_attributes({2}, {0}),
       plus(doubled, row_on_both)},
      {"beta 0 is ignored", kWeight, {3, 4}, {4}, row, gemm_attributes({1}, {0}, {0}), plus(kProduct, row_on_both)},
      {"beta 7 is ignored", kWeight, {3, 4}, {4}, row, gemm_attributes({1}, {0}, {7}), plus(kProduct, row_on_both)},
      {"no beta at all", kWeight, {3, 4}, {4}, row, gemm_attributes({1}, {0}, {}), plus(kProduct, row_on_both)},
      {"full bias [M, N]", kWeight, {3, 4}, {2, 4}, full, gemm_attributes({1}, {0}), plus(kProduct, full)},
      {"bias [N, 1] is a row", kWeight, {3, 4}, {4, 1}, row, gemm_attributes({1}, {0}), plus(kProduct, row_on_both)},
      {"bias [N, 5] adds its first N values", kWeight, {3, 4}, {4, 5}, std::vector<float>(20, 1.0f),
       gemm_attributes({1}, {0}), plus(kProduct, std::vector<float>(8, 1.0f))},
      {"bias [1, N] with M = 2 adds nothing", kWeight, {3, 4}, {1, 4}, row, gemm_attributes({1}, {0}), kProduct},
      {"scalar bias adds nothing", kWeight, {3, 4}, {}, {9}, gemm_attributes({1}, {0}), kProduct},
  };
  // clang-format on
  for (const Example& example : examples) {
    SCOPED_TRACE(example.name);
    auto out = make_tensor({2, 4});
    make_op(GEMM,
            {make_tensor({2, 3}, kInput), make_tensor(example.weight_shape, example.weight),
             make_tensor(example.bias_shape, example.bias)},
            out, example.attributes)
        .run();
    EXPECT_EQ(out->get_data(), example.expected);
  }
}

TEST(GemmKernel, SquareBiasIsReadAsRows) {
  auto out = make_tensor({2, 2});
  make_op(GEMM,
          {make_tensor({2, 2}, {1, 0, 0, 1}), make_tensor({2, 2}, {1, 2, 3, 4}), make_tensor({2, 2}, {10, 20, 30, 40})},
          out, gemm_attributes({1}, {0}))
      .run();
  // With M = N = 2, the [2, 2] bias is expected as its first row added to each output row. The
  // identity input gives {1, 2, 3, 4}, and adding {10, 20} to both rows gives {11, 22, 13, 24}.
  EXPECT_EQ(out->get_data(), (std::vector<float>{11, 22, 13, 24}));
}

TEST(GemmKernel, BiasOneByNIsAddedWhenMIsOne) {
  auto out = make_tensor({1, 2});
  make_op(GEMM, {make_tensor({1, 1}, {2}), make_tensor({1, 2}, {3, 4}), make_tensor({1, 2}, {0.25f, 0.5f})}, out,
          gemm_attributes({1}, {0}))
      .run();
  // Here [1, 2] matches M = 1, so it is added whole: 2 x 3 + 0.25 = 6.25 and 2 x 4 + 0.5 = 8.5.
  EXPECT_EQ(out->get_data(), (std::vector<float>{6.25f, 8.5f}));
}

TEST(GemmKernel, EmptyDimensions) {
  // K = 0: the bias term alone, or +0.0 without a bias.
  auto out = make_tensor({2, 3});
  make_op(GEMM, {make_tensor({2, 0}), make_tensor({0, 3}), make_tensor({3}, {-1, -0.0f, 4})}, out,
          gemm_attributes({3}, {0}))
      .run();
  // The empty sum is +0.0, and +0.0 + -0.0 is +0.0, so the bias's -0.0 comes out positive, and
  // alpha 3 has nothing to scale. Comparing bits makes that sign visible.
  EXPECT_EQ(bits_of(out->get_data()), bits_of({-1, 0.0f, 4, -1, 0.0f, 4}));
  // An empty bias tensor leaves only the empty sum: six values of +0.0.
  make_op(GEMM, {make_tensor({2, 0}), make_tensor({0, 3}), make_tensor({})}, out, gemm_attributes({1}, {0})).run();
  EXPECT_EQ(bits_of(out->get_data()), bits_of(std::vector<float>(6, 0.0f)));

  // M = 0 or N = 0: nothing is written.
  out->set_data(std::vector<float>(6, 7.0f));
  // Input [0, 2] gives M = 0, and the next call's weight [0, 2], read transposed, gives N = 0.
  // Both calls must leave the 7s in place.
  make_op(GEMM, {make_tensor({0, 2}), make_tensor({2, 3}), make_tensor({3}, {1, 1, 1})}, out, gemm_attributes({1}, {0}))
      .run();
  make_op(GEMM, {make_tensor({2, 2}), make_tensor({0, 2}), make_tensor({0})}, out, gemm_attributes({1}, {1})).run();
  EXPECT_EQ(out->get_data(), std::vector<float>(6, 7.0f));
}

// No output element and the largest K: packing the weight for it alone
// would take hundreds of gigabytes, so an empty product must return before
// any of it.
TEST(GemmKernel, EmptyOutputWithHugeKFinishesAtOnce) {
  const int huge_k = std::numeric_limits<int>::max();
  for (const int transposed : {0, 1}) {
    SCOPED_TRACE("transB " + std::to_string(transposed));
    auto out = make_tensor({0, 0});
    // K is INT_MAX in either weight layout, while N stays 0.
    const std::vector<int> weight_shape = transposed ? std::vector<int>{0, huge_k} : std::vector<int>{huge_k, 0};
    make_op(GEMM, {make_tensor({0, huge_k}), make_tensor(weight_shape), make_tensor({0})}, out,
            gemm_attributes({1}, {transposed}))
        .run();
    EXPECT_EQ(out->get_size(), 0);
  }
}

TEST(GemmKernel, InputOfThreeDimensionsIsReadAsItsFirstTwo) {
  std::vector<float> input(24);
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(i + 1);
  auto out = make_tensor({2, 4});
  // Only the first six of the 24 values, read as [2, 3], enter the product, which therefore equals
  // kProduct.
  make_op(GEMM, {make_tensor({2, 3, 4}, input), make_tensor({3, 4}, kWeight), make_tensor({})}, out,
          gemm_attributes({1}, {0}))
      .run();
  EXPECT_EQ(out->get_data(), kProduct);
}

TEST(GemmKernel, RunWritesItsThreeLinesAndRereadsTheInputEachRun) {
  auto input = make_tensor({2, 3}, kInput);
  auto out = make_tensor({2, 4});
  auto gemm = make_op(GEMM, {input, make_tensor({3, 4}, kWeight), make_tensor({})}, out, gemm_attributes({1}, {0}));
  const std::string log = gemm.run();
  EXPECT_NE(log.find("../zorvel/kernel/gemm_compute.cpp:"), std::string::npos);
  // Each line is expected to end its prefix with "] ". The start, elapsed-time and end lines must
  // appear in that order and be the only three lines.
  const size_t start = log.find("] kernel run start\n");
  const size_t elapsed = log.find("] Elapsed time: ");
  const size_t end = log.find("] kernel run end\n");
  EXPECT_TRUE(start < elapsed && elapsed < end && end != std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3);
  // With rows {0, 0, 0} and {0, 0, 1}, the second run must give zeros and then weight row 2, {9,
  // 10, 11, 12}, since there is no bias.
  input->set_data({0, 0, 0, 0, 0, 1});
  gemm.run();
  EXPECT_EQ(out->get_data(), (std::vector<float>{0, 0, 0, 0, 9, 10, 11, 12}));
}

// The product is complete before the first output is written, and the
// output pass goes element by element in row-major order: an output that is
// also an input or the bias gives what the plain loops give on the same
// shared buffer.
TEST(GemmKernel, OutputSharedWithAnInputMatchesThePlainLoops) {
  // shared picks which of input, weight and bias is also the output. The reference gets the same
  // aliasing, so the bits must match the plain loops.
  for (int shared = 0; shared < 3; ++shared) {
    SCOPED_TRACE("shared input " + std::to_string(shared));
    std::vector<float> buffers[3] = {
        {1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}, {1, -1, 2, -2, 3, -3, 4, -4, 5}};
    std::vector<float> reference[3] = {buffers[0], buffers[1], buffers[2]};
    const std::vector<int> shape{3, 3};
    gemm_reference(reference[0].data(), reference[1].data(), reference[2].data(), reference[shared].data(), shape,
                   shape, shape, {1}, {0});
    gemm_func(buffers[0].data(), buffers[1].data(), buffers[2].data(), buffers[shared].data(), shape, shape, shape, {1},
              {0});
    EXPECT_EQ(bits_of(buffers[shared]), bits_of(reference[shared]));
  }
}

struct RandomCase {
  int m, k, n;
  int trans_b;
  int alpha;
  std::vector<int> bias_shape;  // with N and M written as -1 and -2
  bool special_weights = false;
};

// -1 becomes n and -2 becomes m, so {-2, -1} with m = 4 and n = 8 gives [4, 8]; other values stay
// as they are.
std::vector<int> resolve(const std::vector<int>& shape, int m, int n) {
  std::vector<int> resolved;
  for (int dim : shape) resolved.push_back(dim == -1 ? n : dim == -2 ? m : dim);
  return resolved;
}

using GemmOnEachPath = OnEachInstructionPath;

TEST_P(GemmOnEachPath, MatchesThePlainLoopsBitForBit) {
  // The cases mix K of 0 and 1 up to 150, N of 1, 15 to 17, 31 to 33 and 67, transposed and plain
  // weights, and alphas from -3 to 4. Bias shapes include [N], [M, N], [1, N] with M = 1, [N, 3],
  // [5] with N = 1, and no bias dimensions at all.
  const std::vector<RandomCase> cases = {
      {1, 37, 1, 0, 1, {-1}},
      {3, 5, 7, 0, 1, {-1}},
      {4, 9, 8, 1, 1, {-2, -1}},
      {5, 33, 9, 0, -3, {-1}},
      {8, 16, 15, 1, 2, {-2, -1}},
      {9, 3, 16, 0, 1, {}},
      {2, 64, 17, 1, 1, {-1, 3}, true},
      {1, 128, 31, 1, 1, {-1}, true},
      {7, 20, 32, 0, 1, {-2, -1}, true},
      {1, 50, 33, 1, 1, {1, -1}},
      {6, 11, 67, 0, 4, {-1}},
      {13, 1, 5, 1, 1, {-2, -1}},
      {12, 10, 40, 0, 1, {-1}},   // a block of 8 rows, then one of 4 on AVX-512
      {5, 150, 9, 1, 1, {-2, -1}},  // a transposed weight packed past its prefetch distance
      {1, 0, 9, 0, 1, {-1}},
      {2, 0, 21, 1, 1, {-1}},
      {3, 19, 1, 1, 1, {5}},
  };
  // A fixed seed makes every run draw the same values.
  std::mt19937 rng(1214);
  for (size_t index = 0; index < cases.size(); ++index) {
    const RandomCase& c = cases[index];
    SCOPED_TRACE("random case " + std::to_string(index));
    const std::vector<int> input_shape{c.m, c.k};
    const std::vector<int> weight_shape = c.trans_b ? std::vector<int>{c.n, c.k} : std::vector<int>{c.k, c.n};
    const std::vector<int> bias_shape = resolve(c.bias_shape, c.m, c.n);
    size_t bias_count = 1;
    for (int dim : bias_shape) bias_count *= dim;
    std::vector<float> input = random_values(rng, c.m * c.k);
    std::vector<float> weight = random_values(rng, c.k * c.n, c.special_weights);
    std::vector<float> bias = random_values(rng, bias_count);
    // got starts at 12345, so any element gemm_func leaves unwritten differs from the reference.
    std::vector<float> expected(c.m * c.n), got(c.m * c.n, 12345.0f);
    gemm_reference(input.data(), weight.data(), bias.data(), expected.data(), input_shape, weight_shape, bias_shape,
                   {c.alpha}, {c.trans_b});
    gemm_func(input.data(), weight.data(), bias.data(), got.data(), input_shape, weight_shape, bias_shape, {c.alpha},
              {c.trans_b});
    EXPECT_EQ(bits_of(got), bits_of(expected));
  }
}

// Where two NaNs meet, a product keeps the input's and a sum keeps the
// running sum's, on every path: each output is the first NaN met in k order,
// the input's when both are NaN at that k (quieted when signalling).
TEST_P(GemmOnEachPath, WhereNaNsMeetTheInputAndTheRunningSumWin) {
  // Builds a float from its bit pattern by memcpy, which keeps NaN payloads intact.
  const auto nan = [](uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  };
  struct Shape {
    int m, k, n, trans_b;
  };
  // Streamed transposed rows, packed transposed panels, direct rows.
  const Shape shapes[] = {{1, 37, 35, 1}, {3, 16, 16, 1}, {6, 21, 19, 1}, {5, 19, 37, 0}, {2, 9, 3, 1}};
  std::mt19937 rng(77);
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.m << " x " << s.k << " by " << s.n << ", transB " << s.trans_b);
    std::vector<float> input = random_values(rng, static_cast<size_t>(s.m) * s.k);
    std::vector<float> weight = random_values(rng, static_cast<size_t>(s.k) * s.n);
    const auto weight_at = [&](int k, int j) -> float& {
      return s.trans_b ? weight[static_cast<size_t>(j) * s.k + k] : weight[static_cast<size_t>(k) * s.n + j];
    };
    std::uniform_int_distribution<int> any_k(0, s.k - 1);
    // Payloads from 1 to 0x3fffff stay below the quiet bit 0x00400000 and are never zero, so
    // 0x7f800000 | payload is a signalling NaN rather than infinity.
    std::uniform_int_distribution<uint32_t> payload(1, 0x3fffff);
    // Half the weight columns have a NaN at the k where row 0 has its own, so
    // that two NaNs meet in one product there.
    const int shared_k = any_k(rng);
    for (int i = 0; i < s.m; ++i) {
      // Row 0 gets a positive quiet NaN at shared_k and each other row gets one at a random k.
      // Every row also gets a negative quiet NaN at another random k, which may land on the same
      // place.
      input[static_cast<size_t>(i) * s.k + (i == 0 ? shared_k : any_k(rng))] = nan(0x7fc00000u | payload(rng));
      input[static_cast<size_t>(i) * s.k + any_k(rng)] = nan(0xffc00000u | payload(rng));
    }
    for (int j = 0; j < s.n; ++j) {
      // Even columns get a negative quiet NaN at shared_k; every column also gets a signalling NaN
      // at a random k, which may overwrite it.
      weight_at(j % 2 == 0 ? shared_k : any_k(rng), j) = nan(0xffc00000u | payload(rng));
      weight_at(any_k(rng), j) = nan(0x7f800000u | payload(rng));  // signalling
    }
    std::vector<float> expected(static_cast<size_t>(s.m) * s.n);
    // The reference fills every output first. The loop below then replaces each output whose row
    // and column meet a NaN with the first NaN met in k order, taking the input's when both are
    // NaN, with the quiet bit set.
    gemm_reference(input.data(), weight.data(), nullptr, expected.data(), {s.m, s.k}, {s.trans_b ? s.n : s.k,
                   s.trans_b ? s.k : s.n}, {}, {1}, {s.trans_b});
    for (int i = 0; i < s.m; ++i) {
      for (int j = 0; j < s.n; ++j) {
        for (int k = 0; k < s.k; ++k) {
          const float a = input[static_cast<size_t>(i) * s.k + k];
          const float b = weight_at(k, j);
          if (std::isnan(a) || std::isnan(b)) {
            uint32_t bits;
            std::memcpy(&bits, std::isnan(a) ? &a : &b, sizeof bits);
            expected[static_cast<size_t>(i) * s.n + j] = nan(bits | 0x00400000u);
            break;
          }
        }
      }
    }
    std::vector<float> got(expected.size());
    gemm_func(input.data(), weight.data(), nullptr, got.data(), {s.m, s.k},
              {s.trans_b ? s.n : s.k, s.trans_b ? s.k : s.n}, {}, {1}, {s.trans_b});
    EXPECT_EQ(bits_of(got), bits_of(expected));
  }
}

// There is one instance per path that available_instruction_paths reports.
INSTANTIATE_TEST_SUITE_P(Paths, GemmOnEachPath, testing::ValuesIn(available_instruction_paths()));

// A valid 2 x 3 by 3 x 4 gemm and one broken limit at a time.
struct Refusal {
  const char* name;
  std::function<void(TensorList& inputs, std::shared_ptr<Tensor>& out, AttributeMap& attributes)> breaks;
  const char* message;
};

TEST(GemmKernel, RefusesBrokenLimitsBeforeWritingAnything) {
  const std::vector<Refusal> refusals = {
      {"no bias", [](TensorList& in, auto&, auto&) { in.pop_back(); }, "bias tensor is missing"},
      {"no weight", [](TensorList& in, auto&, auto&) { in.resize(1); }, "weight tensor is missing"},
      {"no alpha", [](auto&, auto&, AttributeMap& a) { a["alpha"] = {}; }, "\"alpha\" needs at least 1"},
      {"no transB", [](auto&, auto&, AttributeMap& a) { a.erase("transB"); }, "\"transB\" needs at least 1"},
      {"1-d input", [](TensorList& in, auto&, auto&) { in[0] = make_tensor({6}); }, "input tensor needs at least 2"},
      {"1-d weight", [](TensorList& in, auto&, auto&) { in[1] = make_tensor({12}); }, "weight tensor needs at least 2"},
      {"input shorter than its shape's first two entries",
       [](TensorList& in, auto&, auto&) {
         // Shape [2, 3, 0] gives M = 2 and K = 3, which need 6 values, but the tensor holds none.
         in[0] = make_tensor({2, 3, 0});
       },
       "input tensor holds 0 element(s), needs 6"},
      {"weight too small",
       [](TensorList& in, auto&, auto&) {
         // Input [2, 5] makes K = 5, so the [3, 4] weight would need 5 x 4 = 20 values.
         in[0] = make_tensor({2, 5});
       },
       "weight tensor holds 12 element(s), needs 20"},
      {"transposed weight too small",
       [](TensorList& in, auto&, AttributeMap& a) {
         a["transB"] = {1};
         in[1] = make_tensor({4});
       },
       "weight tensor holds 4 element(s), needs 12"},
      {"output too small", [](auto&, auto& out, auto&) { out = make_tensor({7}); }, "output tensor holds 7"},
      {"row bias too small",
       [](TensorList& in, auto&, auto&) {
         in[2] = make_tensor({4, 0});
       },
       "bias tensor holds 0"},
      {"output beyond int",
       [](TensorList& in, auto&, auto&) {
         // These zero-element tensors give M = N = 65536, an output of 2^32 elements.
         in[0] = make_tensor({65536, 0});
         in[1] = make_tensor({0, 65536});
       },
       "the output matrix exceeds the 32-bit range"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    TensorList inputs{make_tensor({2, 3}, kInput), make_tensor({3, 4}, kWeight), make_tensor({4}, {1, 1, 1, 1})};
    auto out = make_tensor({2, 4});
    AttributeMap attributes = gemm_attributes({1}, {0});
    refusal.breaks(inputs, out, attributes);
    // The -7 fill comes after breaks, so an output that a break replaced gets it too.
    out->set_data(std::vector<float>(out->get_size(), -7.0f));
    auto gemm = make_op(GEMM, inputs, out, attributes);
    expect_refused_run(*gemm.kernel, "Gemm", refusal.message);
  }
}

// A kernel taken straight from the factory has no parameter record, while the second kernel has a
// record but a null output.
TEST(GemmKernel, RefusesToRunWithoutRecordOrOutput) {
  auto kernel = KernelFactory::global().create(GEMM);
  expect_refused_run(*kernel, "Gemm", "no parameter record");
  auto gemm = make_op(GEMM, {make_tensor({1, 1}, {1}), make_tensor({1, 1}, {1}), make_tensor({})}, nullptr,
                      gemm_attributes({1}, {0}));
  expect_refused_run(*gemm.kernel, "Gemm", "output");
}

}  // namespace
