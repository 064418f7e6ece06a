#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "kernel/clip_compute.h"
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
    out->set_data(std::vector<float>(out->get_size(), -7));
    auto op = make_op(CLIP, {make_tensor({3}, {-1, 3, 9})}, out, c.attrs);
    try {
      op.run();
      ADD_FAILURE() << "the run was not refused";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Clip: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(out->get_data(), std::vector<float>(out->get_size(), -7));
  }
}
