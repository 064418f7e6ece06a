/*
 * Drives the Gather kernel through make_op. A table of worked cases compares the whole output, the
 * stride helpers are checked directly, and each entry in a table of malformed records must be
 * refused. Data tensors count up from 1 and outputs start filled with kUntouched, so any element
 * the kernel leaves alone reads -7.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "kernel/gather_compute.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

namespace {

constexpr float kUntouched = -7.0f;

// Position i holds i + 1, so an expected value minus one is the flat data position it came from.
std::vector<float> counting(int count) {
  std::vector<float> values(count);
  for (int i = 0; i < count; ++i) values[i] = static_cast<float>(i + 1);
  return values;
}

std::shared_ptr<Tensor> untouched_output(const std::vector<int>& shape) {
  auto out = make_tensor(shape);
  out->set_data(std::vector<float>(out->get_size(), kUntouched));
  return out;
}

struct GatherCase {
  const char* name;
  std::vector<int> data_shape;
  std::vector<int> indices_shape;
  std::vector<float> indices;
  std::vector<int> axis;
  std::vector<int> out_shape;
  std::vector<float> expected;  // the whole output afterwards
};

}  // namespace

TEST(GatherKernel, GathersAsTheWorkedExamplesSay) {
  const float u = kUntouched;
  // For "rows of a 3x2", data [[1, 2], [3, 4], [5, 6]] and indices {2, 0} on axis 0 give {5, 6, 1,
  // 2}. On axis 1 of [[1, 2, 3], [4, 5, 6]], the same indices give {3, 1, 6, 4}. Indices truncate
  // toward zero, so 2.9 reads as 2 and -0.5 as 0, and an output larger than needed keeps its
  // untouched tail.
  const std::vector<GatherCase> cases = {
      {"rows of a 3x2", {3, 2}, {2}, {2, 0}, {0}, {2, 2}, {5, 6, 1, 2}},
      {"single index keeps the output's shape", {3, 2}, {}, {1.7f}, {0}, {2}, {3, 4}},
      {"indices truncate toward zero", {3, 2}, {2}, {2.9f, -0.5f}, {0}, {2, 2}, {5, 6, 1, 2}},
      {"axis 1", {2, 3}, {2}, {2, 0}, {1}, {2, 2}, {3, 1, 6, 4}},
      {"two-dimensional indices", {3, 2}, {2, 2}, {0, 1, 1, 2}, {0}, {2, 2, 2}, {1, 2, 3, 4, 3, 4, 5, 6}},
      {"middle axis of three", {2, 3, 2}, {1}, {1}, {1}, {2, 1, 2}, {3, 4, 9, 10}},
      {"zero dimension writes nothing", {3, 0}, {2}, {0, 1}, {0}, {2}, {u, u}},
      {"zero dimension after ones whose product leaves int", {2, 3, 0}, {1325400066, 0}, {}, {1}, {0}, {}},
      // Without output elements nothing is read, whatever the strides of the
      // data beside the zero would be.
      {"no indices before a large data plane", {0, 50000, 50000}, {0}, {}, {0}, {1}, {u}},
      {"zero dimension after a large data plane", {50000, 50000, 0}, {1}, {7}, {0}, {1}, {u}},
      {"larger output keeps its tail", {3, 2}, {2}, {2, 0}, {0}, {6}, {5, 6, 1, 2, u, u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = make_tensor(c.data_shape);
    data->set_data(counting(data->get_size()));
    auto indices = make_tensor(c.indices_shape, c.indices);
    auto out = untouched_output(c.out_shape);
    make_op(GATHER, {data, indices}, out, {{"axis", c.axis}}).run();
    EXPECT_EQ(out->get_shape(), c.out_shape);
    EXPECT_EQ(out->get_data(), c.expected);
  }
}

TEST(GatherKernel, StridesAndFlatIndex) {
  // Strides are row-major: {2, 3, 4} gives {3 x 4, 4, 1}, and the flat index of {1, 2, 3} is 12 +
  // 8 + 3 = 23.
  EXPECT_EQ(compute_strides({2, 3, 4}), (std::vector<int>{12, 4, 1}));
  EXPECT_EQ(compute_strides({5}), (std::vector<int>{1}));
  EXPECT_EQ(compute_strides({}), (std::vector<int>{}));
  EXPECT_EQ(get_flat_index({1, 2, 3}, {12, 4, 1}), 23);
  EXPECT_EQ(get_flat_index({}, {}), 0);
}

TEST(GatherKernel, RefusesRecordsOutsideItsLimits) {
  struct Refusal {
    const char* name;
    std::shared_ptr<Tensor> data;
    std::shared_ptr<Tensor> indices;
    AttributeMap attrs;
    std::vector<int> out_shape;
  };
  auto data32 = [] { return make_tensor({3, 2}, counting(6)); };
  auto idx = [](std::vector<float> values) { return make_tensor({static_cast<int>(values.size())}, values); };
  const AttributeMap axis0 = {{"axis", {0}}};
  // Each case starts from data [3, 2] and breaks one limit. Indices 3 and -1 lie outside rows 0 to
  // 2, -1.5 truncates to -1, and 3e9 passes the int range. Two indices need 2 x 2 = 4 output
  // elements where only 3 are given.
  const std::vector<Refusal> cases = {
      {"axis missing", data32(), idx({0}), {}, {2}},
      {"axis empty", data32(), idx({0}), {{"axis", {}}}, {2}},
      {"axis past the last dimension", data32(), idx({0}), {{"axis", {2}}}, {3}},
      {"negative axis", data32(), idx({0}), {{"axis", {-1}}}, {3}},
      {"data without dimensions", make_tensor({}, {1}), idx({0}), axis0, {1}},
      {"index past the dimension", data32(), idx({0, 3}), axis0, {4}},
      {"negative index", data32(), idx({-1}), axis0, {2}},
      {"index truncating to -1", data32(), idx({-1.5f}), axis0, {2}},
      {"NaN index", data32(), idx({std::nanf("")}), axis0, {2}},
      {"index beyond the int range", data32(), idx({3e9f}), axis0, {2}},
      {"indices never shaped", data32(), std::make_shared<Tensor>(), axis0, {2}},
      {"output too small", data32(), idx({2, 0}), axis0, {3}},
      {"indices missing", data32(), nullptr, axis0, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = untouched_output(c.out_shape);
    // With no indices tensor, the kernel gets the data as its only input.
    auto op = make_op(GATHER, c.indices ? TensorList{c.data, c.indices} : TensorList{c.data}, out, c.attrs);
    expect_refused_run(*op.kernel, "Gather");
  }
}
