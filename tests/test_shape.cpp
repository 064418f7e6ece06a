/*
 * Tests the Shape kernel: it writes the input's dimensions into the output as floats, as many as
 * the output's first dimension declares. It refuses an output without dimensions, or one whose
 * first dimension is larger than the input's dimension count or than its own element count.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kernel/shape_compute.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

TEST(ShapeKernel, WritesAsManyDimensionsAsTheOutputDeclares) {
  struct Case {
    const char* name;
    std::vector<int> out_shape;
    std::vector<float> expected;
  };
  // An output of shape {2, 3} has six elements but takes only two dimensions, so the last four
  // keep -7; {0} takes none.
  const std::vector<Case> cases = {
      {"one entry per dimension", {4}, {1, 3, 224, 224}},
      {"shorter output", {2}, {1, 3}},
      {"first entry counts, not the element count", {2, 3}, {1, 3, -7, -7, -7, -7}},
      {"empty output", {0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = make_tensor({1, 3, 224, 224});
    auto out = make_tensor(c.out_shape);
    // Prefilled with -7 so that positions the kernel does not write can be seen.
    out->set_data(std::vector<float>(out->get_size(), -7));
    make_op(SHAPE, {input}, out).run();
    EXPECT_EQ(out->get_data(), c.expected);
  }
}

TEST(ShapeKernel, RefusesAnOutputItCannotFill) {
  struct Refusal {
    const char* name;
    std::vector<int> out_shape;
  };
  // Each output fails one check: no first dimension; 5 entries against a four-dimensional input; a
  // first dimension of 3 over zero elements.
  const std::vector<Refusal> cases = {
      {"output without dimensions", {}},
      {"longer than the input's dimensions", {5}},
      {"longer than its own element count", {3, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = make_tensor(c.out_shape);
    out->set_data(std::vector<float>(out->get_size(), -7));
    auto op = make_op(SHAPE, {make_tensor({1, 3, 8, 8})}, out);
    expect_refused_run(*op.kernel, "Shape");
  }
}
