/*
 * Tests the Add kernel and its element-wise worker functions. The kernel tests build an ADD node
 * through the harness, run it with its log captured, and compare values bit for bit. The function
 * tests check how add_stretches splits a range and that the threaded sum matches the
 * single-threaded one. A death test checks that the sum still completes when no thread can be
 * started.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kernel/add_compute.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

namespace {

std::vector<float> ramp(int size, float scale) {
  std::vector<float> values(static_cast<size_t>(size));
  // The 0.1 offset keeps the first element nonzero; a size of 0 gives an empty vector.
  for (int i = 0; i < size; ++i) values[static_cast<size_t>(i)] = scale * static_cast<float>(i) + 0.1f;
  return values;
}

}  // namespace

TEST(AddKernel, SumsElementWise) {
  auto x = make_tensor({2, 2}, {1, 2, 3, 4});
  auto y = make_tensor({2, 2}, {10, 20, 30, 40});
  auto out = make_tensor({2, 2});
  make_op(ADD, {x, y}, out).run();
  EXPECT_EQ(out->get_data(), (std::vector<float>{11, 22, 33, 44}));
}

TEST(AddKernel, SingleRoundedAdditionsBitForBit) {
  const float inf = std::numeric_limits<float>::infinity();
  // The pairs cover an inexact sum, signed zeros, subnormals, inf + -inf giving NaN, 2^24 + 1
  // rounding back to 2^24, and overflow to inf.
  const std::vector<float> xs{0.1f, -0.0f, 1e-45f, inf, 16777216.0f, 3.4e38f};
  const std::vector<float> ys{0.2f, 0.0f, 1e-45f, -inf, 1.0f, 3.4e38f};
  auto out = make_tensor({6});
  make_op(ADD, {make_tensor({6}, xs), make_tensor({6}, ys)}, out).run();
  std::vector<float> expected;
  for (size_t i = 0; i < xs.size(); ++i) expected.push_back(xs[i] + ys[i]);
  EXPECT_EQ(bits_of(out->get_data()), bits_of(expected));
}

TEST(AddKernel, InPlaceOnEitherInput) {
  for (int aliased : {0, 1}) {
    SCOPED_TRACE(aliased);
    auto x = make_tensor({3}, {1, 2, 3});
    auto y = make_tensor({3}, {10, 20, 30});
    make_op(ADD, {x, y}, aliased == 0 ? x : y).run();
    EXPECT_EQ((aliased == 0 ? x : y)->get_data(), (std::vector<float>{11, 22, 33}));
  }
}

TEST(AddKernel, InputOneGivesTheCount) {
  // Zero elements: nothing written, the three lines still written.
  auto out = make_tensor({2}, {7, 8});
  const std::string lines = make_op(ADD, {make_tensor({0}), make_tensor({2}, {1, 1})}, out).run();
  EXPECT_EQ(out->get_data(), (std::vector<float>{7, 8}));
  EXPECT_NE(lines.find("kernel run end"), std::string::npos);

  // Larger input 2 and output: only the first elements are computed.
  auto wide = make_tensor({5}, {-1, -1, -1, -1, -1});
  // Input one has 2 elements, so out[0] = 1 + 10 and out[1] = 2 + 20, while positions 2 to 4 keep
  // -1.
  make_op(ADD, {make_tensor({2}, {1, 2}), make_tensor({4}, {10, 20, 30, 40})}, wide).run();
  EXPECT_EQ(wide->get_data(), (std::vector<float>{11, 22, -1, -1, -1}));
}

TEST(AddKernel, RefusesMissingTensorsAndShortBuffersBeforeWriting) {
  struct Case {
    const char* what;
    int x, y, out;  // element counts; -1 for a missing tensor
  };
  const Case cases[] = {{"input1", -1, 3, 3}, {"input2", 3, -1, 3}, {"output", 3, 3, -1},
                        {"input2", 3, 2, 3},  {"output", 3, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.x) + " " + std::to_string(c.y) + " " +
                 std::to_string(c.out));
    // Each present tensor gets a nonzero ramp, so a write before the refusal would change the
    // output's bits.
    auto tensor = [](int count) { return count < 0 ? nullptr : make_tensor({count}, ramp(count, 1)); };
    auto out = tensor(c.out);
    auto add = make_op(ADD, {tensor(c.x), tensor(c.y)}, out);
    expect_refused_run(*add.kernel, "Add", c.what);
  }
}

TEST(AddFunc, StretchesSplitTheRangeOverThreads) {
  using Stretches = std::vector<std::pair<int, int>>;
  // 10 elements over 4 threads gives 2 each, and the last stretch takes the remainder, 6 to 10.
  EXPECT_EQ(add_stretches(10, 4), (Stretches{{0, 2}, {2, 4}, {4, 6}, {6, 10}}));
  // 3 over 4 gives 0 per stretch, so the last stretch takes all 3.
  EXPECT_EQ(add_stretches(3, 4), (Stretches{{0, 0}, {0, 0}, {0, 0}, {0, 3}}));
  EXPECT_EQ(add_stretches(10, 0), (Stretches{{0, 10}}));  // no thread count reported
  // A negative size yields only empty stretches.
  for (const auto& [start, end] : add_stretches(-5, 3)) EXPECT_GE(start, end);
}

TEST(AddFunc, MultiThreadedEqualsSingleThreaded) {
  for (int size : {0, 1, 7, 8, 9, 1031}) {
    SCOPED_TRACE(size);
    std::vector<float> x = ramp(size, 0.37f), y = ramp(size, -1.3f);
    std::vector<float> expected(x.size(), -1.0f), got(x.size(), -1.0f);
    add_func(x.data(), y.data(), expected.data(), 0, size);
    add_func_multi_threads(x.data(), y.data(), got.data(), size);
    EXPECT_EQ(bits_of(got), bits_of(expected));
    // The output aliases input x and must still give the same bits.
    add_func_multi_threads(x.data(), y.data(), x.data(), size);  // in place
    EXPECT_EQ(bits_of(x), bits_of(expected));
  }
}

// Exits with 0 when the sum is right although no thread could be started.
void add_with_no_room_for_threads() {
  std::vector<float> x = ramp(1031, 0.5f), y = ramp(1031, 2.0f), out(1031), expected(1031);
  add_func(x.data(), y.data(), expected.data(), 0, 1031);
  // Exit code 2, which fails the expectation of code 0, marks a cap that could not be set.
  if (!cap_address_space(1 << 20)) std::_Exit(2);  // too little room for a thread's stack
  add_func_multi_threads(x.data(), y.data(), out.data(), 1031);
  std::_Exit(out == expected ? 0 : 1);
}

TEST(AddFuncDeathTest, StretchWithoutThreadIsAddedOnTheCaller) {
  if (!kCanCapAddressSpace) GTEST_SKIP() << "needs a capped address space";
  EXPECT_EXIT(add_with_no_room_for_threads(), ::testing::ExitedWithCode(0), "");
}
