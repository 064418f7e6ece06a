/*
 * Checks the Clip kernel in three ways: operator runs through the test harness over worked cases,
 * refusals, and the vectorised clip_func on each available instruction path against a scalar rule.
 * Every result is compared as bit patterns, so NaN payloads and the sign of zero must come out
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "kernel/clip_compute.h"
#include "kernel/x86/instruction_paths.h"
#include "tests/support/conv_gemm_values.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

TEST(ClipKernel, TestsTheUpperBoundFirstAndCopiesTheRestBitForBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    AttributeMap attrs;
    std::vector<float> input;
    std::vector<float> expected;
  };
  // The min-above-max case shows the order of the tests. 1 is not above 2 but is below 5, so it
  // becomes 5, while 3, 4 and 6 exceed 2 and become 2. Only the first entry of each bound list
  // counts, and 16777217 rounds to 16777216 as a float, so ±2e7 clamp to that value.
  const std::vector<Case> cases = {
      {"relu6", {{"max", {6}}, {"min", {0}}}, {-1, 0, 3.5f, 6, 7, nan, inf, -inf}, {0, 0, 3.5f, 6, 6, nan, 6, 0}},
      {"-0.0 on a bound of 0 stays", {{"max", {6}}, {"min", {0}}}, {-0.0f}, {-0.0f}},
      {"min above max", {{"max", {2}}, {"min", {5}}}, {1, 3, 4, 6}, {5, 2, 2, 2}},
      {"only the first entries count", {{"max", {6, 1}}, {"min", {0, 9}}}, {-1, 3.5f, 7}, {0, 3.5f, 6}},
      {"bounds converted to float32", {{"max", {16777217}}, {"min", {-16777217}}}, {2e7f, -2e7f}, {16777216, -16777216}},
      {"empty input", {{"max", {6}}, {"min", {0}}}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = make_tensor({static_cast<int>(c.input.size())}, c.input);
    auto out = make_tensor({static_cast<int>(c.input.size())});
    make_op(CLIP, {input}, out, c.attrs).run();
    // Comparing bit patterns lets NaN equal NaN and tells -0.0 from +0.0, which float equality
    // would not.
    EXPECT_EQ(bits_of(out->get_data()), bits_of(c.expected));
  }
}

TEST(ClipKernel, RefusesMissingBoundsAndASmallOutput) {
  struct Refusal {
    const char* name;
    AttributeMap attrs;
    std::vector<int> out_shape;
  };
  const std::vector<Refusal> cases = {
      {"max missing", {{"min", {0}}}, {3}},
      {"min empty", {{"max", {6}}, {"min", {}}}, {3}},
      {"output smaller than the input", {{"max", {6}}, {"min", {0}}}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = make_tensor(c.out_shape);
    // Prefilled with -7 so that any value a refused run leaves in the output is known.
    out->set_data(std::vector<float>(out->get_size(), -7));
    auto op = make_op(CLIP, {make_tensor({3}, {-1, 3, 9})}, out, c.attrs);
    expect_refused_run(*op.kernel, "Clip");
  }
}

using ClipOnEachPath = OnEachInstructionPath;

// Lengths around every path's vector width, unrolled step included, so that
// each loop and each tail runs; values on and around the bounds, signed
// zeros, infinities and NaNs of several payloads (quiet, signalling,
// negative), which must come out bit for bit as they went in.
TEST_P(ClipOnEachPath, MatchesTheScalarRuleBitForBit) {
  const uint32_t nan_bits[] = {0x7fc00000u, 0xffc00000u, 0x7f800001u, 0xff812345u, 0x7fc0beefu};
  std::mt19937 rng(5);
  // Kinds 0 to 3 pick a NaN, a bound, a signed zero or an infinity; kinds 4 to 9 keep the uniform
  // draw in [-8, 8).
  std::uniform_int_distribution<int> kind(0, 9);
  const auto draw = [&](float max_val, float min_val) {
    const int k = kind(rng);
    float x = std::uniform_real_distribution<float>(-8.0f, 8.0f)(rng);
    if (k == 0) std::memcpy(&x, &nan_bits[std::uniform_int_distribution<int>(0, 4)(rng)], sizeof x);
    if (k == 1) x = (rng() & 1) ? max_val : min_val;
    if (k == 2) x = (rng() & 1) ? 0.0f : -0.0f;
    if (k == 3) x = (rng() & 1) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return x;
  };
  struct Bounds {
    int max, min;
  };
  // Ordinary bounds, then min above max, equal bounds, and both bounds negative.
  const Bounds bounds[] = {{6, 0}, {2, 5}, {0, 0}, {-1, -3}};
  for (const Bounds& b : bounds) {
    for (int count : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 35, 63, 64, 65, 127, 131, 1000}) {
      for (bool in_place : {false, true}) {
        SCOPED_TRACE(testing::Message() << "max " << b.max << ", min " << b.min << ", " << count << " values"
                                        << (in_place ? ", in place" : ""));
        std::vector<float> input(static_cast<size_t>(count));
        for (float& x : input) x = draw(static_cast<float>(b.max), static_cast<float>(b.min));
        std::vector<float> expected(input.size());
        for (size_t i = 0; i < input.size(); ++i) {
          const float x = input[i];
          // NaN fails both comparisons, so it is copied. With min 5 above max 2, a 4 gives 2
          // because the upper test comes first.
          expected[i] = x > b.max ? static_cast<float>(b.max) : x < b.min ? static_cast<float>(b.min) : x;
        }
        // One guard value past the end shows a write beyond `count`.
        std::vector<float> out(input.size() + 1, 42.0f);
        float* out_buffer = out.data();
        // In place, the output vector is rebuilt from the input plus the guard, and out_buffer is
        // taken again because the assignment may reallocate.
        if (in_place) {
          out = input;
          out.push_back(42.0f);
          out_buffer = out.data();
        }
        clip_func(in_place ? out_buffer : input.data(), out_buffer, {b.max}, {b.min}, count);
        EXPECT_EQ(out.back(), 42.0f);
        // The guard is dropped before comparing, so that the vector matches expected in length.
        out.pop_back();
        EXPECT_EQ(bits_of(out), bits_of(expected));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ClipOnEachPath, testing::ValuesIn(available_instruction_paths()));
