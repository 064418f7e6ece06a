/*
 * Checks the Concat kernel through the test harness. It copies each input's first N elements, N
 * being the first input's size, one block after another into the output, on axis 0 and 1 alike. It
 * refuses inputs or outputs that cannot hold that.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kernel/concat_compute.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

TEST(ConcatKernel, JoinsFlatBlocksOfTheFirstInputsCount) {
  const float u = -7;
  struct Case {
    const char* name;
    TensorList inputs;
    AttributeMap attrs;
    std::vector<int> out_shape;
    std::vector<float> expected;
  };
  // With a first input of 4, the second input of 6 contributes only 5 to 8, and output slots 8 and
  // 9 keep the fill value u. An empty first input makes N zero, so nothing is written.
  const std::vector<Case> cases = {
      {"three inputs of four",
       {make_tensor({4}, {1, 2, 3, 4}), make_tensor({4}, {5, 6, 7, 8}), make_tensor({4}, {9, 10, 11, 12})},
       {{"axis", {0}}},
       {12},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"axis 1 does not interleave rows",
       {make_tensor({2, 3}, {1, 2, 3, 4, 5, 6}), make_tensor({2, 3}, {7, 8, 9, 10, 11, 12})},
       {{"axis", {1}}},
       {2, 6},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"a longer input gives only the first count",
       {make_tensor({4}, {1, 2, 3, 4}), make_tensor({6}, {5, 6, 7, 8, 9, 10})},
       {},
       {10},
       {1, 2, 3, 4, 5, 6, 7, 8, u, u}},
      {"empty first input writes nothing", {make_tensor({0}), make_tensor({2}, {1, 2})}, {}, {2}, {u, u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = make_tensor(c.out_shape);
    out->set_data(std::vector<float>(out->get_size(), u));
    make_op(CONCAT, c.inputs, out, c.attrs).run();
    EXPECT_EQ(out->get_data(), c.expected);
  }
}

TEST(ConcatKernel, RefusesInputsAndOutputsItCannotJoin) {
  struct Refusal {
    const char* name;
    TensorList inputs;
    std::vector<int> out_shape;
  };
  // Two inputs of 4 need 8 output elements, so an output of 7 is refused; a shorter second input
  // or a null entry is refused too.
  const std::vector<Refusal> cases = {
      {"no inputs", {}, {4}},
      {"an input shorter than the first", {make_tensor({4}, {1, 2, 3, 4}), make_tensor({3}, {5, 6, 7})}, {8}},
      {"output too small", {make_tensor({4}, {1, 2, 3, 4}), make_tensor({4}, {5, 6, 7, 8})}, {7}},
      {"a missing input", {make_tensor({1}, {1}), nullptr}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = make_tensor(c.out_shape);
    out->set_data(std::vector<float>(out->get_size(), -7));
    auto op = make_op(CONCAT, c.inputs, out, {{"axis", {0}}});
    expect_refused_run(*op.kernel, "Concat");
  }
}
