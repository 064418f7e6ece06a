#include <gtest/gtest.h>

#include "kernel/add_compute.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

TEST(AddKernel, SumsElementWise) {
  auto x = make_tensor({2, 2}, {1, 2, 3, 4});
  auto y = make_tensor({2, 2}, {10, 20, 30, 40});
  auto out = make_tensor({2, 2});
  make_op(ADD, {x, y}, out).run();
  EXPECT_EQ(out->get_data(), (std::vector<float>{11, 22, 33, 44}));
}
