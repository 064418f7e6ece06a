/*
 * Runs each shape through three element-count paths in turn (Tensor::set_shape, the loader reading
 * bytes made by build_model, and checked_count) and requires that they agree on the count and
 * refuse the same shapes, each in its own way.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/tensor.h"
#include "kernel/kernel_checks.h"
#include "models/model_writer.h"
#include "tests/test_parser_helpers.h"

using namespace zorvel_test;
using namespace zorvel_models;

// A shape holding a 0 has 0 elements wherever the 0 stands; only a shape
// without zeros can leave the 32-bit count. Tensors, the loader and the
// kernels' checks take the count alike.
TEST(ElementCount, TensorsLoaderAndKernelChecksAgree) {
  // Marks cases whose product passes 2147483647: 65536 x 32768 is 2^31, 46341 x 46341 is
  // 2147488281, and 3 x 65536 x 65536 is 3 x 2^32; -1 can never be a real count.
  constexpr int64_t kBeyond = -1;
  struct Case {
    std::vector<int> shape;
    int64_t count;
  };
  const Case cases[] = {
      {{0, 65536, 65536}, 0},  {{65536, 0, 65536}, 0}, {{65536, 65536, 0}, 0},
      {{70000, 70000, 0, 1}, 0}, {{2, 3, 4}, 24},       {{}, 1},
      {{65536, 32768}, kBeyond}, {{46341, 46341}, kBeyond}, {{3, 65536, 65536}, kBeyond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.shape));
    Tensor tensor;
    if (c.count == kBeyond) {
      EXPECT_THROW(tensor.set_shape(c.shape), std::length_error);
    } else {
      tensor.set_shape(c.shape);
      EXPECT_EQ(tensor.get_size(), c.count);
    }

    ModelDescription model;
    model.tensors = {{c.shape, std::nullopt}};
    auto graph = std::make_shared<Graph>();
    const LoadOutput loaded = load_bytes(build_model(model), graph);
    // A refused count must leave the graph with no tensor at all, and an accepted one with exactly
    // one tensor of that count.
    if (c.count == kBeyond) {
      EXPECT_NE(loaded.err.find("tensor 0: its element count leaves the 32-bit range"), std::string::npos)
          << loaded.err;
      EXPECT_TRUE(graph->get_tensors().empty());
    } else {
      EXPECT_EQ(loaded.err, "");
      ASSERT_EQ(graph->get_tensors().size(), 1u);
      EXPECT_EQ(graph->get_tensors()[0]->get_size(), c.count);
    }

    if (c.count == kBeyond) {
      EXPECT_THROW(checked_count(c.shape, "Op", "the shape"), std::invalid_argument);
    } else {
      EXPECT_EQ(checked_count(c.shape, "Op", "the shape"), c.count);
    }
  }
}
