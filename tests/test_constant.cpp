/*
 * Checks the Constant kernel, which fills every element of its output with the first entry of the
 * "value" attribute, keeps the output shape, and refuses a missing or empty value.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "kernel/constant_compute.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

TEST(ConstantKernel, FillsTheWholeOutputFromTheFirstValue) {
  struct Case {
    const char* name;
    std::vector<int> value;
    std::vector<int> out_shape;
    std::vector<float> expected;
  };
  // An empty shape holds one element, while a zero dimension holds none, so nothing is written.
  const std::vector<Case> cases = {
      {"2x2 from [3, 9]", {3, 9}, {2, 2}, {3, 3, 3, 3}},
      {"empty shape is one element", {3}, {}, {3}},
      {"zero dimension", {3}, {2, 0}, {}},
      {"negative value", {-2}, {1}, {-2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = make_tensor(c.out_shape);
    make_op(CONSTANT, {}, out, {{"value", c.value}}).run();
    EXPECT_EQ(out->get_shape(), c.out_shape);
    EXPECT_EQ(out->get_data(), c.expected);
  }
}

TEST(ConstantKernel, RefusesAnEmptyValue) {
  for (const AttributeMap& attrs : {AttributeMap{}, AttributeMap{{"value", {}}}}) {
    auto out = make_tensor({2}, {-7, -7});
    auto op = make_op(CONSTANT, {}, out, attrs);
    // The message checked for must name the attribute.
    expect_refused_run(*op.kernel, "Constant", "\"value\"");
  }
}
