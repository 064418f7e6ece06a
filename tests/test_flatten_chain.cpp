/*
 * Builds by hand the flatten tail of an exported model, runs it through a Predictor, and checks
 * both the computed values and which kernel source wrote each log line. A second test changes the
 * constant so that the reshape target no longer fits. It then requires the run to stop inside the
 * reshape, after its start line, with the flattened tensor's shape and buffer left as the earlier
 * run set them.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "graph/graph.h"
#include "runtime/predictor.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

namespace {

// The tail of a MobileNet-style model: relu6, global average pool, then the
// flatten that ONNX exports as shape -> gather -> unsqueeze -> concat with a
// constant -1 -> reshape, followed by a bias add and a shape of the flattened
// tensor. The flattened tensor is declared [2] as a stale shape, so that only
// the reshape can give it its four elements.
enum Tensors {
  // Each enumerator is a tensor index: tensors are added in this order, so nodes refer to them by
  // these values, and kCount is how many there are.
  kInput, kClipped, kPooled, kShape, kIndex, kBatch, kBatch1, kMinusOne, kTarget, kFlat, kBias, kSum, kFlatShape,
  kCount
};

struct FlattenModel {
  std::shared_ptr<Graph> graph = std::make_shared<Graph>();
  std::unique_ptr<Predictor> predictor;

  FlattenModel() {
    const std::vector<std::vector<int>> shapes = {
        {1, 4, 2, 2}, {1, 4, 2, 2}, {1, 4, 1, 1}, {4}, {}, {}, {1}, {1}, {2}, {2}, {1, 4}, {1, 4}, {2}};
    for (int i = 0; i < kCount; ++i) graph->add_tensor(shapes[i], nullptr);
    // Gather index 0 picks the first entry of the pooled shape [1, 4, 1, 1], which is the batch
    // size 1.
    const float index = 0;
    graph->get_tensors()[kIndex]->set_rawdata(&index);
    const std::vector<float> bias = {10, 20, 30, 40};
    graph->get_tensors()[kBias]->set_data(bias);
    graph->set_inputs({kInput});
    graph->set_outputs({kSum, kFlatShape});
    add(CLIP, {kInput}, kClipped, {{"max", {6}}, {"min", {0}}});
    add(GLOBALAVERAGEPOOL, {kClipped}, kPooled, {});
    add(SHAPE, {kPooled}, kShape, {});
    add(GATHER, {kShape, kIndex}, kBatch, {{"axis", {0}}});
    add(UNSQUEEZE, {kBatch}, kBatch1, {{"axes", {0}}});
    // With target [1, -1], reshape infers the second dimension from the four pooled values, 4 / 1
    // = 4, which gives [1, 4] in place of the stale [2].
    add(CONSTANT, {}, kMinusOne, {{"value", {-1}}});
    add(CONCAT, {kBatch1, kMinusOne}, kTarget, {{"axis", {0}}});
    add(RESHAPE, {kPooled, kTarget}, kFlat, {});
    add(ADD, {kFlat, kBias}, kSum, {});
    add(SHAPE, {kFlat}, kFlatShape, {});
    predictor = std::make_unique<Predictor>(graph);
    predictor->prepare();
  }

  void add(Op op, const std::vector<int>& inputs, int output, AttributeMap attrs) {
    capture_stdout([&] { graph->add_node(OpFactory::global().create(op), inputs, {output}, attrs); });
  }

  std::shared_ptr<Tensor> tensor(int index) const { return graph->get_tensors()[index]; }
};

// The source file named by every log line, in order.
std::vector<std::string> log_sources(const std::string& log) {
  std::vector<std::string> sources;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    // Takes from each line the text that starts at the path marker and runs up to the next colon;
    // a line without the marker makes substr throw std::out_of_range.
    const size_t from = line.find("../zorvel/");
    sources.push_back(line.substr(from, line.find(':', from) - from));
  }
  return sources;
}

}  // namespace

TEST(FlattenChain, ComputesAndHandsOnTheReshapedTensor) {
  FlattenModel model;
  model.predictor->get_input_tensors()[0]->set_data(
      {-1, 1, 2, 3, 7, 6, 5, 10, 0.5f, 0.5f, 0.5f, 0.5f, -4, -4, 8, 8});
  // A second run must repeat the results after the reshape has already resized the flattened
  // tensor.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const std::string log = capture_stdout([&] { model.predictor->run(); });
    const auto outputs = model.predictor->get_output_tensors();
    EXPECT_EQ(outputs[0]->get_data(), (std::vector<float>{11.5f, 25.75f, 30.5f, 43}));
    EXPECT_EQ(outputs[1]->get_data(), (std::vector<float>{1, 4}));
    EXPECT_EQ(model.tensor(kFlat)->get_shape(), (std::vector<int>{1, 4}));
    EXPECT_EQ(model.tensor(kFlat)->get_size(), 4);
    EXPECT_EQ(model.tensor(kTarget)->get_data(), (std::vector<float>{1, -1}));

    std::vector<std::string> expected;
    for (const char* kernel : {"clip", "globalaveragepool", "shape", "gather", "unsqueeze", "constant", "concat",
                               "reshape", "add", "shape"}) {
      // Each of the ten kernels is expected to write three log lines.
      expected.insert(expected.end(), 3, std::string("../zorvel/kernel/") + kernel + "_compute.cpp");
    }
    EXPECT_EQ(log_sources(log), expected);
  }
}

TEST(FlattenChain, ARefusedReshapeStopsTheRunAfterItsStartLine) {
  FlattenModel model;
  model.predictor->get_input_tensors()[0]->set_data(std::vector<float>(16, 1));
  capture_stdout([&] { model.predictor->run(); });
  const void* flat_buffer = model.tensor(kFlat)->get_buffer();

  // A constant of 3 makes the target [1, 3]: fewer elements than the four pooled values.
  AttributeMap three = {{"value", {3}}};
  // Node 5 is the constant, the sixth node added.
  model.graph->get_nodes()[5]->set_attributes(three);
  const std::string log = capture_stdout_of_refusal<std::invalid_argument>([&] { model.predictor->run(); });

  const std::vector<std::string> sources = log_sources(log);
  // The seven kernels before the reshape write three lines each, and the reshape writes only its
  // start line: 7 x 3 + 1 = 22.
  ASSERT_EQ(sources.size(), 7u * 3 + 1);
  EXPECT_EQ(sources.back(), "../zorvel/kernel/reshape_compute.cpp");
  EXPECT_NE(log.rfind("kernel run start"), std::string::npos);
  EXPECT_GT(log.rfind("kernel run start"), log.rfind("kernel run end"));
  EXPECT_EQ(model.tensor(kFlat)->get_shape(), (std::vector<int>{1, 4}));
  // The refused reshape must neither resize nor reallocate the flattened tensor.
  EXPECT_EQ(model.tensor(kFlat)->get_buffer(), flat_buffer);
}
