/*
 * Checks how Graph builds its tensor and node lists. add_tensor appends one tensor per call,
 * copying data when a pointer is given, and throws without appending on a negative or overflowing
 * shape. add_node is expected to check every index and the node pointer before touching anything,
 * then append the node and call its input, output and attribute setters in that order, with
 * tensors looked up by index. RecordingNode logs each setter call and keeps what it received so
 * the tests can compare both. set_inputs and set_outputs replace their lists rather than extend
 * them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

namespace {

// Records what Graph::add_node hands it, in call order.
class RecordingNode : public Node {
 public:
  // Passes ADD to the Node base; no kernel is ever attached, since init_kernel below ignores its
  // argument.
  RecordingNode() : Node(ADD) {}
  // Each setter appends its name to calls before storing, so tests can check both the order and
  // the count of calls.
  void set_input_tensors(TensorList& tensors) override {
    calls.push_back("inputs");
    inputs = tensors;
  }
  void set_output_tensors(TensorList& tensors) override {
    calls.push_back("outputs");
    outputs = tensors;
  }
  void set_attributes(AttributeMap& attrs) override {
    calls.push_back("attributes");
    attributes = attrs;
  }
  void init_kernel(std::shared_ptr<Kernel>) override {}

  std::vector<std::string> calls;
  TensorList inputs, outputs;
  AttributeMap attributes;
};

// Tensor i gets the one-dimensional shape {i + 1}, so every tensor has a distinct size; no data is
// copied in.
std::shared_ptr<Graph> graph_with_tensors(int count) {
  auto graph = std::make_shared<Graph>();
  for (int i = 0; i < count; ++i) graph->add_tensor({i + 1}, nullptr);
  return graph;
}

}  // namespace

TEST(Graph, AddTensorAppendsShapesAndCopiesData) {
  Graph graph;
  const float data[] = {1.5f, -2.0f, 3.25f};
  graph.add_tensor({3}, data);
  graph.add_tensor({2, 2}, nullptr);
  // An empty shape is a scalar of size 1, as the check on tensor 2 expects.
  graph.add_tensor({}, nullptr);
  ASSERT_EQ(graph.get_tensors().size(), 3u);
  EXPECT_EQ(graph.get_tensors()[0]->get_data(), (std::vector<float>{1.5f, -2.0f, 3.25f}));
  EXPECT_EQ(graph.get_tensors()[1]->get_shape(), (std::vector<int>{2, 2}));
  EXPECT_EQ(graph.get_tensors()[1]->get_size(), 4);
  EXPECT_EQ(graph.get_tensors()[2]->get_size(), 1);
}

TEST(Graph, AddTensorWithRefusedShapeAppendsNothing) {
  Graph graph;
  graph.add_tensor({1}, nullptr);
  // {2, -2} has a negative extent and {INT_MAX, 4} overflows an int element count; both throw and
  // leave the one earlier tensor as the only entry.
  EXPECT_THROW(graph.add_tensor({2, -2}, nullptr), std::invalid_argument);
  EXPECT_THROW(graph.add_tensor({INT_MAX, 4}, nullptr), std::length_error);
  EXPECT_EQ(graph.get_tensors().size(), 1u);
}

TEST(Graph, AddNodeAppendsThenWiresInOrder) {
  auto graph = graph_with_tensors(3);
  const auto& tensors = graph->get_tensors();
  auto first = std::make_shared<RecordingNode>();
  auto second = std::make_shared<RecordingNode>();
  AttributeMap no_attrs;
  graph->add_node(first, {0}, {1}, no_attrs);
  AttributeMap attrs{{"axis", {1, 2}}};
  // Indices may repeat and come in any order; the node receives tensors in exactly that order,
  // duplicates kept, so {2, 0, 2} gives tensors 2, 0, 2.
  graph->add_node(second, {2, 0, 2}, {1, 0}, attrs);

  ASSERT_EQ(graph->get_nodes().size(), 2u);
  EXPECT_EQ(graph->get_nodes()[0], first);
  EXPECT_EQ(graph->get_nodes()[1], second);
  EXPECT_EQ(second->calls, (std::vector<std::string>{"inputs", "outputs", "attributes"}));
  EXPECT_EQ(second->inputs, (TensorList{tensors[2], tensors[0], tensors[2]}));
  EXPECT_EQ(second->outputs, (TensorList{tensors[1], tensors[0]}));
  EXPECT_EQ(second->attributes, attrs);
}

TEST(Graph, NodeAddedTwiceIsAppendedAndWiredTwice) {
  auto graph = graph_with_tensors(2);
  auto node = std::make_shared<RecordingNode>();
  AttributeMap attrs;
  graph->add_node(node, {0}, {1}, attrs);
  graph->add_node(node, {1}, {0}, attrs);
  EXPECT_EQ(graph->get_nodes(), (std::vector<std::shared_ptr<Node>>{node, node}));
  // Two add_node calls make six setter calls, three each; the second wiring overwrites inputs,
  // leaving only tensor 1.
  EXPECT_EQ(node->calls.size(), 6u);
  EXPECT_EQ(node->inputs, (TensorList{graph->get_tensors()[1]}));
}

TEST(Graph, AddNodeRefusesBeforeAppendingOrWiring) {
  struct Case {
    std::vector<int> inputs, outputs;
  };
  // Each case holds one index outside [0, 3): negative, equal to the tensor count, or INT_MIN
  // beside a valid one.
  const Case bad_indices[] = {{{-1}, {1}}, {{0, 3}, {1}}, {{0}, {3}}, {{0}, {1, INT_MIN}}};
  auto graph = graph_with_tensors(3);
  AttributeMap attrs{{"axis", {0}}};
  for (const Case& c : bad_indices) {
    SCOPED_TRACE(::testing::PrintToString(c.inputs) + " -> " + ::testing::PrintToString(c.outputs));
    auto node = std::make_shared<RecordingNode>();
    EXPECT_THROW(graph->add_node(node, c.inputs, c.outputs, attrs), std::out_of_range);
    // No setter may have run, so the indices are checked before any wiring starts.
    EXPECT_TRUE(node->calls.empty());
  }
  EXPECT_THROW(graph->add_node(nullptr, {0}, {1}, attrs), std::invalid_argument);
  EXPECT_TRUE(graph->get_nodes().empty());
  // Refused calls leave the caller's attribute map untouched.
  EXPECT_EQ(attrs, (AttributeMap{{"axis", {0}}}));

  // An empty output list is accepted and the node is appended.
  graph->add_node(std::make_shared<RecordingNode>(), {2}, {}, attrs);
  EXPECT_EQ(graph->get_nodes().size(), 1u);
}

TEST(Graph, InputAndOutputListsAreReplaced) {
  Graph graph;
  graph.set_inputs({0, 1});
  graph.set_inputs({2});
  graph.set_outputs({3, 4});
  graph.set_outputs({});
  EXPECT_EQ(graph.get_inputs(), (std::vector<int>{2}));
  EXPECT_TRUE(graph.get_outputs().empty());
}
