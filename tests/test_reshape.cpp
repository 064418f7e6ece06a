/*
 * Tests the Reshape kernel, which reads the target shape from the float entries of its second
 * input and resolves each -1 from the data's element count. It copies the data in order into an
 * output of that shape. It rereads the target and gives the output a new buffer at every run. It
 * refuses targets outside its limits, or an output that is its own data, and leaves the output's
 * shape and buffer unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "kernel/reshape_compute.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

namespace {

// The values 1..count, so copied order is visible: count 3 gives {1, 2, 3}.
std::vector<float> counting(int count) {
  std::vector<float> values(count);
  for (int i = 0; i < count; ++i) values[i] = static_cast<float>(i + 1);
  return values;
}

// A one-dimensional target whose length is the number of values: {2, -1} makes a tensor of shape
// {2}.
std::shared_ptr<Tensor> target(const std::vector<float>& values) {
  return make_tensor({static_cast<int>(values.size())}, values);
}

}  // namespace

TEST(ReshapeKernel, ResolvesTheTargetAndCopiesTheData) {
  struct Case {
    const char* name;
    std::vector<int> data_shape;
    std::shared_ptr<Tensor> target;
    std::vector<int> expected_shape;
  };
  // Worked cases: 24 elements with {2, -1} gives 24/2 = 12; {-1, 4} resolves -1 as 24/1 = 24
  // because only the entries before it count, giving 96 output elements; {2, -1, -1} over 12 gives
  // 12/2 = 6 for both.
  const std::vector<Case> cases = {
      {"-1 last", {24}, target({2, -1}), {2, 12}},
      {"-1 alone", {2, 3, 4}, target({-1}), {24}},
      {"flatten", {1, 512, 1, 1}, target({1, -1}), {1, 512}},
      {"-1 sees only the entries before it", {24}, target({-1, 4}), {24, 4}},
      {"each -1 resolved alike", {12}, target({2, -1, -1}), {2, 6, 6}},
      {"fractions truncate, the product keeps them", {10}, target({2.9f, -1}), {2, 5}},
      {"no -1", {6}, target({2, 3}), {2, 3}},
      {"first dimension counts the entries", {6}, make_tensor({2, 3}, {2, 3, 99, 99, 99, 99}), {2, 3}},
      {"no entries: one element", {1}, make_tensor({0, 4}), {}},
      {"zero entry, no data", {0}, target({0, 5}), {0, 5}},
      // The running product may leave the int range when no -1 needs it.
      {"zero entry after a product beyond an int", {0}, target({65536, 65536, 0}), {65536, 65536, 0}},
      {"zero entry brings the product back for a -1", {0}, target({65536, 65536, 0, 7}), {65536, 65536, 0, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = make_tensor(c.data_shape);
    data->set_data(counting(data->get_size()));
    // The output starts as shape {1}, so each run must reshape it.
    auto out = make_tensor({1});
    make_op(RESHAPE, {data, c.target}, out).run();
    EXPECT_EQ(out->get_shape(), c.expected_shape);
    // The output can hold more elements than the data (24 against 96 above), so only the first
    // data->get_size() written values are compared below.
    ASSERT_EQ(out->get_size(), make_tensor(c.expected_shape)->get_size());
    const std::vector<float> written = out->get_data();
    EXPECT_EQ(std::vector<float>(written.begin(), written.begin() + data->get_size()), data->get_data());
  }
}

// Because the target is read at run time, changing the shape tensor between runs changes the
// output shape.
TEST(ReshapeKernel, ReadsTheTargetAndRenewsTheBufferAtEveryRun) {
  auto data = make_tensor({6}, counting(6));
  auto shape = target({2, 3});
  auto out = make_tensor({6});
  auto op = make_op(RESHAPE, {data, shape}, out);
  op.run();
  EXPECT_EQ(out->get_shape(), (std::vector<int>{2, 3}));
  const void* first_buffer = out->get_buffer();
  // -1 resolves to 6/3 = 2, giving {3, 2}.
  shape->set_data({3, -1});
  op.run();
  EXPECT_EQ(out->get_shape(), (std::vector<int>{3, 2}));
  // A different address shows that the second run allocated a new buffer instead of reusing the
  // first.
  EXPECT_NE(out->get_buffer(), first_buffer);
  EXPECT_EQ(out->get_data(), counting(6));
}

TEST(ReshapeKernel, RefusesTargetsOutsideItsLimitsAndKeepsTheOutput) {
  struct Refusal {
    const char* name;
    std::vector<int> data_shape;
    std::shared_ptr<Tensor> target;
  };
  // Worked refusals: 65536 * 65536 = 2^32 exceeds INT_MAX; {-1, 65536} over 65536 elements makes
  // 2^32 too; {2, 3} gives 6 < 24; {3, -1} over 10 gives 10/3 = 3, so 9 < 10.
  const std::vector<Refusal> cases = {
      {"target without dimensions", {6}, make_tensor({}, {6})},
      {"target never shaped", {6}, std::make_shared<Tensor>()},
      {"too few target values", {6}, make_tensor({2, 0})},
      {"zero entry before -1", {6}, target({0, -1})},
      {"product truncating to 0 before -1", {6}, target({0.5f, -1})},
      {"negative entry", {6}, target({-2, -3})},
      {"NaN entry", {6}, target({std::nanf(""), 6})},
      {"entry beyond the int range", {6}, target({3e9f})},
      {"running product beyond the int range", {6}, target({65536, 65536, -1})},
      {"zero entry, then a -1", {0}, target({65536, 65536, 0, -1})},
      {"new shape beyond the int range", {65536}, target({-1, 65536})},
      {"fewer elements than the data", {24}, target({2, 3})},
      {"fewer elements after a -1", {10}, target({3, -1})},
      {"target missing", {6}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = make_tensor(c.data_shape);
    data->set_data(counting(data->get_size()));
    // The output starts with shape {2} holding -7s, and its buffer address is recorded, so a
    // refused run can be shown to leave both alone.
    auto out = make_tensor({2}, {-7, -7});
    const void* buffer = out->get_buffer();
    // The missing-target case builds the op with the data as its only input.
    auto op = make_op(RESHAPE, c.target ? TensorList{data, c.target} : TensorList{data}, out);
    expect_refused_run(*op.kernel, "Reshape");
    EXPECT_EQ(out->get_shape(), (std::vector<int>{2}));
    EXPECT_EQ(out->get_buffer(), buffer);
  }
}

TEST(ReshapeKernel, RefusesAnOutputThatIsItsOwnData) {
  auto data = make_tensor({6}, counting(6));
  const void* buffer = data->get_buffer();
  // The output is the data tensor itself; the run is refused and the data keeps shape {6} and its
  // buffer.
  auto op = make_op(RESHAPE, {data, target({2, 3})}, data);
  expect_refused_run(*op.kernel, "Reshape");
  EXPECT_EQ(data->get_shape(), (std::vector<int>{6}));
  EXPECT_EQ(data->get_buffer(), buffer);
}
