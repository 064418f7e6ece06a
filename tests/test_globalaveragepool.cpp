#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/globalaveragepool_compute.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

namespace {

// `times` copies of `values`, one after another.
std::vector<float> repeated(const std::vector<float>& values, int times) {
  std::vector<float> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), values.begin(), values.end());
  return all;
}

// 0, 1, ..., count - 1.
std::vector<float> counting(int count) {
  std::vector<float> values(count);
  for (int i = 0; i < count; ++i) values[i] = static_cast<float>(i);
  return values;
}

}  // namespace

TEST(GlobalaveragepoolKernel, AveragesEveryPlaneInRowMajorOrder) {
  volatile float zero = 0.0f;
  const float nan = zero / zero;  // the quotient the hardware gives, sign included
  const float u = -7;
  struct Case {
    const char* name;
    std::vector<int> input_shape;
    std::vector<float> input;
    std::vector<int> out_shape;
    std::vector<float> expected;
  };
  const std::vector<Case> cases = {
      {"two planes", {1, 2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 1, 1}, {2.5f, 6.5f}},
      {"output declared [N, C]", {1, 2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2}, {2.5f, 6.5f}},
      // Row-major float32 sum: 1e8 + 1 rounds back to 1e8, so the plane sums to 1.
      {"summation order", {1, 1, 2, 2}, {1e8f, 1, -1e8f, 1}, {1, 1}, {0.25f}},
      {"batches packed in (n, c) order", {2, 1, 1, 2}, {1, 3, 10, 20}, {2, 1}, {2, 15}},
      // Planes are pooled eight at a time, then one at a time.
      {"ten planes, each to its own average", {2, 5, 1, 3}, counting(30), {2, 5},
       {1, 4, 7, 10, 13, 16, 19, 22, 25, 28}},
      {"summation order in every plane of nine", {1, 9, 2, 2}, repeated({1e8f, 1, -1e8f, 1}, 9), {1, 9},
       repeated({0.25f}, 9)},
      {"dimensions past the fourth unread", {1, 1, 2, 1, 1}, {4, 6}, {1}, {5}},
      {"empty plane gives NaN", {1, 2, 0, 3}, {}, {2}, {nan, nan}},
      {"no batch writes nothing", {0, 2, 2, 2}, {}, {2}, {u, u}},
      // A zero batch or channel count empties the input, however large the
      // plane beside it.
      {"no batch, plane beyond an int", {0, 70000, 70000, 1}, {}, {2}, {u, u}},
      {"no channel, plane beyond an int", {3, 0, 65536, 65536}, {}, {2}, {u, u}},
      {"2^31 - 1 empty rows per plane", {1, 2, 2147483647, 0}, {}, {2}, {nan, nan}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = make_tensor(c.input_shape, c.input);
    auto out = make_tensor(c.out_shape);
    out->set_data(std::vector<float>(out->get_size(), u));
    make_op(GLOBALAVERAGEPOOL, {input}, out).run();
    EXPECT_EQ(bits_of(out->get_data()), bits_of(c.expected));
  }
}

// Where an element's NaN meets the running sum's, the element's is kept,
// quieted, and the division keeps it.
TEST(GlobalaveragepoolKernel, OfTwoNaNsInASumTheElementWins) {
  struct TwoNaNs {
    const char* name;
    std::vector<uint32_t> plane;
    uint32_t expected;
  };
  const uint32_t one = 0x3f800000u, inf = 0x7f800000u, minus_inf = 0xff800000u;
  const std::vector<TwoNaNs> table = {
      {"an element's NaN meets the sum's", {0x7fc0000au, 0x7fc0000bu}, 0x7fc0000bu},
      {"a signalling element NaN meets a negative sum NaN", {0xffc0000au, one, 0x7f80000bu}, 0x7fc0000bu},
      {"an element's NaN meets the NaN of inf - inf", {inf, minus_inf, 0xffc0000bu, one}, 0xffc0000bu},
  };
  for (const TwoNaNs& c : table) {
    SCOPED_TRACE(c.name);
    std::vector<float> plane(c.plane.size());
    std::memcpy(plane.data(), c.plane.data(), plane.size() * sizeof(float));
    // The plane alone, and as every plane of ten (eight pooled side by side,
    // two after them).
    for (int planes : {1, 10}) {
      SCOPED_TRACE(planes);
      auto input = make_tensor({1, planes, 1, static_cast<int>(plane.size())}, repeated(plane, planes));
      auto out = make_tensor({1, planes});
      make_op(GLOBALAVERAGEPOOL, {input}, out).run();
      EXPECT_EQ(bits_of(out->get_data()), std::vector<uint32_t>(planes, c.expected));
    }
  }
}

TEST(GlobalaveragepoolKernel, RefusesInputsAndOutputsOutsideItsLimits) {
  struct Refusal {
    const char* name;
    std::vector<int> input_shape;
    std::vector<int> out_shape;
    const char* message;
  };
  const std::vector<Refusal> cases = {
      {"three dimensions", {2, 2, 2}, {2}, "the input1 tensor needs at least 4 dimension(s), has 3"},
      {"input smaller than its first four dimensions", {1, 1, 2, 2, 0}, {1},
       "the input1 tensor holds 0 element(s), needs 4"},
      {"output smaller than N x C", {1, 3, 2, 2}, {2}, "the output tensor holds 2 element(s), needs 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = make_tensor(c.input_shape);
    input->set_data(std::vector<float>(input->get_size(), 1));
    auto out = make_tensor(c.out_shape);
    out->set_data(std::vector<float>(out->get_size(), -7));
    auto op = make_op(GLOBALAVERAGEPOOL, {input}, out);
    expect_refused_run(*op.kernel, "Globalaveragepool", c.message);
  }
}
