/*
 * Tests the flatbuffer model loader on buffers that build_model writes from a ModelDescription.
 * load_bytes returns what the loader wrote as err and out and fills the given graph. The tests pin
 * how tensors, nodes and the input and output lists land in the graph, in file order. They also
 * cover how much tensor data is read, how repeated attribute keys merge, and that node checks log
 * without stopping a load. Further cases cover a second load appending to a graph and an
 * unopenable path reporting one line. ModelSchema fixes the generated field offsets and Op values
 * that stored files rely on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "operator/add.h"
#include "operator/conv.h"
#include "parser/zorvel_generated.h"
#include "models/model_writer.h"
#include "tests/test_parser_helpers.h"

using namespace zorvel_test;
using namespace zorvel_models;

// The inputs {5} and outputs {6} set beforehand are gone afterwards, so a load replaces these
// lists with the file's lists, here empty ones.
TEST(LoadModel, SmallestBufferLeavesAnEmptyGraphEmpty) {
  auto graph = std::make_shared<Graph>();
  graph->set_inputs({5});
  graph->set_outputs({6});
  const LoadOutput output = load_bytes(smallest_buffer(), graph);
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(output.out, "");
  EXPECT_TRUE(graph->get_tensors().empty());
  EXPECT_TRUE(graph->get_nodes().empty());
  EXPECT_TRUE(graph->get_inputs().empty());
  EXPECT_TRUE(graph->get_outputs().empty());
}

TEST(LoadModel, BuildsTensorsNodesAndListsInFileOrder) {
  auto graph = std::make_shared<Graph>();
  const LoadOutput output = load_bytes(build_model(add_model()), graph);
  ASSERT_EQ(output.err, "");
  EXPECT_EQ(output.out, "");

  const auto& tensors = graph->get_tensors();
  ASSERT_EQ(tensors.size(), 3u);
  // All three tensors of add_model share the shape 2 × 2, so each holds 4 elements.
  for (const auto& tensor : tensors) EXPECT_EQ(tensor->get_shape(), (std::vector<int>{2, 2}));
  EXPECT_EQ(tensors[0]->get_size(), 4);
  EXPECT_EQ(tensors[1]->get_data(), ramp(4, 1));
  EXPECT_EQ(graph->get_inputs(), std::vector<int>{0});
  EXPECT_EQ(graph->get_outputs(), std::vector<int>{2});

  ASSERT_EQ(graph->get_nodes().size(), 1u);
  // The node's record points at the graph's own tensor objects, so pointer equality checks the
  // wiring.
  const AddParams& add = *node_at<Add>(*graph, 0).get_params();
  EXPECT_EQ(add.input1, tensors[0]);
  EXPECT_EQ(add.input2, tensors[1]);
  EXPECT_EQ(add.output, tensors[2]);
}

TEST(LoadModel, TensorDataIsReadFromItsFirstElementCountTimesFourBytes) {
  ModelDescription model;
  // The element count comes from the shape, not from the stored vector. {3} with 5 values reads 3,
  // the empty shape {} with 2 values reads 1, and {2, 0} reads 0.
  model.tensors = {{{3}, ramp(5, 10)}, {{}, std::vector<float>{7.5f, 8}}, {{2, 0}, std::vector<float>{}}};
  auto graph = std::make_shared<Graph>();
  ASSERT_EQ(load_bytes(build_model(model), graph).err, "");
  ASSERT_EQ(graph->get_tensors().size(), 3u);
  EXPECT_EQ(graph->get_tensors()[0]->get_data(), ramp(3, 10));
  EXPECT_EQ(graph->get_tensors()[1]->get_data(), std::vector<float>{7.5f});
  EXPECT_EQ(graph->get_tensors()[2]->get_size(), 0);
}

TEST(LoadModel, FileIdentifierInBytesFourToSevenIsIgnored) {
  BuildOptions with_identifier;
  // The identifier occupies bytes 4 to 7 of the buffer, where the loader does not look.
  with_identifier.file_identifier = "ZRVL";
  const std::vector<uint8_t> bytes = build_model(add_model(), with_identifier);
  ASSERT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), "ZRVL");

  auto plain = std::make_shared<Graph>();
  auto identified = std::make_shared<Graph>();
  ASSERT_EQ(load_bytes(build_model(add_model()), plain).err, "");
  ASSERT_EQ(load_bytes(bytes, identified).err, "");
  ASSERT_EQ(identified->get_tensors().size(), plain->get_tensors().size());
  for (size_t i = 0; i < plain->get_tensors().size(); ++i) {
    EXPECT_EQ(identified->get_tensors()[i]->get_shape(), plain->get_tensors()[i]->get_shape());
  }
  // Only tensor 1 carries stored values, so its data is the one worth comparing.
  EXPECT_EQ(identified->get_tensors()[1]->get_data(), plain->get_tensors()[1]->get_data());
  EXPECT_EQ(identified->get_nodes().size(), plain->get_nodes().size());
  EXPECT_EQ(identified->get_inputs(), plain->get_inputs());
  EXPECT_EQ(identified->get_outputs(), plain->get_outputs());
}

TEST(LoadModel, AttributesMergeByKeyInFileOrder) {
  ModelDescription model;
  model.tensors = {{{1}, std::nullopt}};
  // Both "pads" entries append in file order, giving {1, 1, 2, 2}. "strides" with no values leaves
  // the field empty. The 10-byte key reads as "group". "unknown" is ignored.
  model.nodes = {{CONV,
                  {{"pads", {1, 1}},
                   {"strides", {}},  // no values: no entry
                   {std::string("group\0junk", 10), {4}},  // the key ends at its zero byte
                   {"pads", {2, 2}},
                   {"unknown", {9}}},
                  {0, 0, 0},
                  {0}}};
  auto graph = std::make_shared<Graph>();
  ASSERT_EQ(load_bytes(build_model(model), graph).err, "");
  const ConvParams& conv = *node_at<Conv>(*graph, 0).get_params();
  EXPECT_EQ(conv.pads, (std::vector<int>{1, 1, 2, 2}));
  EXPECT_EQ(conv.group, std::vector<int>{4});
  EXPECT_TRUE(conv.strides.empty());
}

TEST(LoadModel, NodeChecksLogDuringTheLoadAndTheLoadCarriesOn) {
  struct Case {
    const char* name;
    NodeDescription node;
    std::string expected_line;  // empty: no line
  };
  const std::vector<Case> cases = {
      {"add with an attribute", {ADD, {{"axis", {1}}}, {0, 0}, {0}}, "Add should not have attributes."},
      {"add with an empty attribute", {ADD, {{"axis", {}}}, {0, 0}, {0}}, ""},
      {"constant with an input", {CONSTANT, {{"value", {3}}}, {0}, {0}}, "Constant should not have input tensors."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelDescription model;
    model.tensors = {{{1}, std::nullopt}};
    // The plain ADD after the checked node shows the load goes on past a logged check, and the
    // node count must reach 2.
    model.nodes = {c.node, {ADD, {}, {0, 0}, {0}}};
    auto graph = std::make_shared<Graph>();
    const LoadOutput output = load_bytes(build_model(model), graph);
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(graph->get_nodes().size(), 2u);
    if (c.expected_line.empty()) {
      EXPECT_EQ(output.out, "");
    } else {
      EXPECT_NE(output.out.find(" INFO ../zorvel/operator/"), std::string::npos) << output.out;
      EXPECT_NE(output.out.find("] " + c.expected_line + "\n"), std::string::npos) << output.out;
      // Exactly one newline means the check wrote a single line.
      EXPECT_EQ(std::count(output.out.begin(), output.out.end(), '\n'), 1) << output.out;
    }
  }
}

TEST(LoadModel, NodeWithoutTypeFieldIsAnAddNode) {
  const std::vector<uint8_t> bytes = build_model(add_model());
  // Reads the node table straight from the built bytes to prove the type field is absent.
  const zorvel_fbs::Node* node = zorvel_fbs::GetGraph(bytes.data())->nodes()->Get(0);
  // The builder leaves out a field that equals its default.
  ASSERT_EQ(reinterpret_cast<const flatbuffers::Table*>(node)->GetOptionalFieldOffset(zorvel_fbs::Node::VT_TYPE), 0);
  auto graph = std::make_shared<Graph>();
  ASSERT_EQ(load_bytes(bytes, graph).err, "");
  // A missing type field takes the schema default. That default is Op_ADD, the enum's first value,
  // so node_at<Add> finds an Add.
  EXPECT_NO_THROW(node_at<Add>(*graph, 0));
}

TEST(LoadModel, SecondLoadAppendsAndCountsIndicesFromTheGraphsFirstTensor) {
  auto graph = std::make_shared<Graph>();
  ASSERT_EQ(load_bytes(build_model(add_model()), graph).err, "");
  const auto first_tensors = graph->get_tensors();
  const auto first_node = graph->get_nodes()[0];

  ModelDescription second;
  second.tensors = {{{2, 2}, std::nullopt}};
  // Indices count from the graph's first tensor. The first load made tensors 0 to 2, so this
  // file's own tensor becomes 3.
  second.nodes = {{ADD, {}, {1, 3}, {0}}};  // 1 from the first load, 3 its own
  second.inputs = {3};
  second.outputs = {0};
  ASSERT_EQ(load_bytes(build_model(second), graph).err, "");

  const auto& tensors = graph->get_tensors();
  // The first load's 3 tensors plus this file's 1 make 4, and the earlier shared pointers are
  // kept.
  ASSERT_EQ(tensors.size(), 4u);
  for (size_t i = 0; i < first_tensors.size(); ++i) EXPECT_EQ(tensors[i], first_tensors[i]);
  ASSERT_EQ(graph->get_nodes().size(), 2u);
  EXPECT_EQ(graph->get_nodes()[0], first_node);
  const AddParams& add = *node_at<Add>(*graph, 1).get_params();
  EXPECT_EQ(add.input1, first_tensors[1]);
  EXPECT_EQ(add.input2, tensors[3]);
  EXPECT_EQ(add.output, first_tensors[0]);
  // The second file's input and output lists replace the first load's lists instead of appending
  // to them.
  EXPECT_EQ(graph->get_inputs(), std::vector<int>{3});
  EXPECT_EQ(graph->get_outputs(), std::vector<int>{0});
}

TEST(LoadModel, UnopenableFileGivesOneLineAndLeavesTheGraph) {
  auto graph = std::make_shared<Graph>();
  graph->set_inputs({1});
  // The directory does not exist, so opening the file fails.
  const std::string path = testing::TempDir() + "zorvel_parser_no_such_dir/model.zvm";
  const LoadOutput output = load_path(path, graph);
  // The error is exactly one line naming the path. The graph's inputs stay as they were, so
  // nothing is changed.
  EXPECT_EQ(output.err, "Failed to open file: " + path + "\n");
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(graph->get_inputs(), std::vector<int>{1});
}

// Stored models depend on these: a field moved in the schema would make every
// existing file read differently.
TEST(ModelSchema, FieldsKeepTheirVtableOffsetsAndOpValues) {
  // Flatbuffers places field n at vtable offset 4 + 2n, so these values pin each field's position
  // in the schema.
  EXPECT_EQ(zorvel_fbs::Attribute::VT_KEY, 4);
  EXPECT_EQ(zorvel_fbs::Attribute::VT_VALUE, 6);
  EXPECT_EQ(zorvel_fbs::Node::VT_TYPE, 4);
  EXPECT_EQ(zorvel_fbs::Node::VT_ATTRIBUTES, 6);
  EXPECT_EQ(zorvel_fbs::Node::VT_INPUTS, 8);
  EXPECT_EQ(zorvel_fbs::Node::VT_OUTPUTS, 10);
  EXPECT_EQ(zorvel_fbs::Tensor::VT_SHAPE, 4);
  EXPECT_EQ(zorvel_fbs::Tensor::VT_DATA, 6);
  EXPECT_EQ(zorvel_fbs::Graph::VT_NODES, 4);
  EXPECT_EQ(zorvel_fbs::Graph::VT_TENSORS, 6);
  EXPECT_EQ(zorvel_fbs::Graph::VT_INPUTS, 8);
  EXPECT_EQ(zorvel_fbs::Graph::VT_OUTPUTS, 10);
  // The stored op is one signed byte.
  EXPECT_TRUE((std::is_same<std::underlying_type_t<zorvel_fbs::Op>, int8_t>::value));
  const std::vector<std::pair<zorvel_fbs::Op, Op>> ops = {
      {zorvel_fbs::Op_ADD, ADD},         {zorvel_fbs::Op_CONV, CONV},
      {zorvel_fbs::Op_CLIP, CLIP},       {zorvel_fbs::Op_SHAPE, SHAPE},
      {zorvel_fbs::Op_GATHER, GATHER},   {zorvel_fbs::Op_UNSQUEEZE, UNSQUEEZE},
      {zorvel_fbs::Op_CONCAT, CONCAT},   {zorvel_fbs::Op_GLOBALAVERAGEPOOL, GLOBALAVERAGEPOOL},
      {zorvel_fbs::Op_RESHAPE, RESHAPE}, {zorvel_fbs::Op_GEMM, GEMM},
      {zorvel_fbs::Op_CONSTANT, CONSTANT}};
  // Equal numbers mean a stored op byte names the same engine Op.
  for (const auto& [file_op, engine_op] : ops) EXPECT_EQ(static_cast<int>(file_op), static_cast<int>(engine_op));
  // The enum runs from ADD to CONSTANT, so the eleven pairs above cover its whole range.
  EXPECT_EQ(zorvel_fbs::Op_MIN, zorvel_fbs::Op_ADD);
  EXPECT_EQ(zorvel_fbs::Op_MAX, zorvel_fbs::Op_CONSTANT);
}
