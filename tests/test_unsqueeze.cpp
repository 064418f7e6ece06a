/*
 * Tests the Unsqueeze kernel: it copies as many input elements as the output holds, whatever the
 * axes attribute says. It refuses an output with more elements than its input.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "kernel/unsqueeze_compute.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

TEST(UnsqueezeKernel, CopiesTheOutputsElementCount) {
  struct Case {
    const char* name;
    std::vector<int> out_shape;
    AttributeMap attrs;
    std::vector<float> expected;
  };
  // An output of shape {2} takes the first two input values; empty or missing axes still copy.
  const std::vector<Case> cases = {
      {"new leading axis", {1, 3}, {{"axes", {0}}}, {1, 2, 3}},
      {"shorter output", {2}, {{"axes", {0}}}, {1, 2}},
      {"axes empty", {1, 3}, {{"axes", {}}}, {1, 2, 3}},
      {"axes missing", {1, 3}, {}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = make_tensor(c.out_shape);
    make_op(UNSQUEEZE, {make_tensor({3}, {1, 2, 3})}, out, c.attrs).run();
    EXPECT_EQ(out->get_shape(), c.out_shape);
    EXPECT_EQ(out->get_data(), c.expected);
  }
}

TEST(UnsqueezeKernel, RefusesAnOutputLargerThanItsInput) {
  // Four output elements against three input values, so the run is refused.
  auto out = make_tensor({1, 4}, {-7, -7, -7, -7});
  auto op = make_op(UNSQUEEZE, {make_tensor({3}, {1, 2, 3})}, out, {{"axes", {0}}});
  expect_refused_run(*op.kernel, "Unsqueeze");
}
