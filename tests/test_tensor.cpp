/*
 * Tests Tensor: a new tensor has no shape, no buffer and no data. set_shape derives the element
 * count and allocates a buffer, and a refused shape leaves the old state untouched. set_data
 * accepts only an exact element count and otherwise prints "Data size mismatch". set_rawdata
 * copies bits unchanged. A buffer that cannot be allocated is checked in a child process with a
 * capped address space.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "graph/tensor.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

TEST(Tensor, NewTensorIsEmpty) {
  Tensor tensor;
  EXPECT_EQ(tensor.get_size(), 0);
  EXPECT_TRUE(tensor.get_shape().empty());
  EXPECT_EQ(tensor.get_buffer(), nullptr);
  EXPECT_TRUE(tensor.get_data().empty());
  // With no shape the size is 0, so an empty vector matches silently while one value mismatches
  // and still allocates no buffer.
  EXPECT_EQ(capture_stderr([&] { tensor.set_data({}); }), "");
  EXPECT_EQ(capture_stderr([&] { tensor.set_data({1.0f}); }), "Data size mismatch\n");
  EXPECT_EQ(tensor.get_buffer(), nullptr);
}

TEST(Tensor, ShapeGivesElementCountAndBuffer) {
  struct Case {
    std::vector<int> shape;
    int size;
  };
  // An empty shape has one element; a zero dimension gives 0 even beside INT_MAX, so the count
  // does not overflow.
  const Case cases[] = {{{2, 3, 4}, 24}, {{}, 1}, {{3, 0, 2}, 0}, {{7}, 7}, {{0, INT_MAX, INT_MAX}, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shape));
    Tensor tensor;
    // The tensor first has shape {2, 3}, so each case also changes an existing shape and buffer.
    tensor.set_shape({2, 3});
    tensor.set_shape(c.shape);
    EXPECT_EQ(tensor.get_shape(), c.shape);
    EXPECT_EQ(tensor.get_size(), c.size);
    // Even a zero-element shape gets a non-null buffer.
    EXPECT_NE(tensor.get_buffer(), nullptr);
    EXPECT_EQ(tensor.get_data().size(), static_cast<size_t>(c.size));
    // The whole buffer is writable (ASan checks the 4 bytes per element).
    if (c.size > 0) std::memset(tensor.get_buffer(), 0, static_cast<size_t>(c.size) * sizeof(float));
  }
}

TEST(Tensor, DataRoundTripsAndMismatchKeepsContents) {
  Tensor tensor;
  tensor.set_shape({2, 3});
  const std::vector<float> values{1, 2, 3, 4, 5, 6};
  tensor.set_data(values);
  EXPECT_EQ(tensor.get_data(), values);
  EXPECT_EQ(capture_stderr([&] { tensor.set_data({9, 9, 9, 9, 9}); }), "Data size mismatch\n");
  // Both too few and too many values are refused, and the earlier contents stay.
  EXPECT_EQ(capture_stderr([&] { tensor.set_data({9, 9, 9, 9, 9, 9, 9}); }), "Data size mismatch\n");
  EXPECT_EQ(tensor.get_data(), values);
}

TEST(Tensor, RawDataCopiesBytesAndNullCopiesNothing) {
  Tensor tensor;
  tensor.set_shape({3});
  const uint32_t raw[] = {0x7fc00001u, 0x80000000u, 0x00000001u};  // NaN payload, -0, denormal
  tensor.set_rawdata(raw);
  // Bits are compared because float equality fails on NaN and does not tell -0 from 0.
  EXPECT_EQ(bits_of(tensor.get_data()), (std::vector<uint32_t>{raw[0], raw[1], raw[2]}));
  tensor.set_rawdata(nullptr);
  EXPECT_EQ(bits_of(tensor.get_data()), (std::vector<uint32_t>{raw[0], raw[1], raw[2]}));
}

TEST(Tensor, RefusedShapeLeavesTensorAsItWas) {
  struct Case {
    std::vector<int> shape;
    bool negative;  // std::invalid_argument, else std::length_error
  };
  // 65536 * 32768 = 2^31, one past INT_MAX; 46341 * 46341 = 2147488281 > 2147483647; {0, -1} is
  // refused although a zero dimension would make the count 0.
  const Case cases[] = {
      {{2, -1}, true}, {{-3}, true}, {{0, -1}, true},
      {{65536, 32768}, false}, {{INT_MAX, 2}, false}, {{46341, 46341}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shape));
    Tensor tensor;
    tensor.set_shape({2, 2});
    tensor.set_data({1, 2, 3, 4});
    void* buffer = tensor.get_buffer();
    if (c.negative) {
      EXPECT_THROW(tensor.set_shape(c.shape), std::invalid_argument);
    } else {
      EXPECT_THROW(tensor.set_shape(c.shape), std::length_error);
    }
    EXPECT_EQ(tensor.get_shape(), (std::vector<int>{2, 2}));
    EXPECT_EQ(tensor.get_size(), 4);
    EXPECT_EQ(tensor.get_buffer(), buffer);
    EXPECT_EQ(tensor.get_data(), (std::vector<float>{1, 2, 3, 4}));
  }
}

// Exits with 0 when a buffer that cannot be had leaves the tensor as it was.
void shape_beyond_the_address_space() {
  Tensor tensor;
  tensor.set_shape({2});
  tensor.set_data({1, 2});
  void* buffer = tensor.get_buffer();
  // Exit code 2 marks a failed cap, separate from code 1 for a failed check.
  if (!cap_address_space(16 << 20)) std::_Exit(2);
  bool refused = false;
  try {
    // 2^28 floats need far more than the 16 MiB cap, so allocation throws std::bad_alloc.
    tensor.set_shape({1 << 28});  // 1 GiB
  } catch (const std::bad_alloc&) {
    refused = true;
  }
  const bool unchanged = tensor.get_shape() == std::vector<int>{2} && tensor.get_size() == 2 &&
                         tensor.get_buffer() == buffer && tensor.get_data() == std::vector<float>{1, 2};
  // The result is reported only through the exit code of the child process that EXPECT_EXIT runs.
  std::_Exit(refused && unchanged ? 0 : 1);
}

TEST(TensorDeathTest, UnobtainableBufferLeavesTensorAsItWas) {
  // The test is skipped where the address space cannot be capped.
  if (!kCanCapAddressSpace) GTEST_SKIP() << "needs a capped address space";
  EXPECT_EXIT(shape_beyond_the_address_space(), ::testing::ExitedWithCode(0), "");
}
