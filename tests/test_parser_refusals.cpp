/*
 * Checks that the model loader refuses bad files with exactly one diagnostic line on standard
 * error and leaves the target graph as it was. Most cases start from second_model(), apply one
 * edit or build option, and hand the bytes to expect_refused, which loads them into a graph
 * already holding add_model()'s three tensors and compares its state before and after. Byte-level
 * cases patch smallest_buffer() directly. A large legal model must load. A failure in the middle
 * of the replay is forced by swapping the CONSTANT creator in the global factory and restoring it
 * afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "graph/register.h"
#include "operator/constant.h"
#include "models/model_writer.h"
#include "tests/test_parser_helpers.h"

using namespace zorvel_test;
using namespace zorvel_models;

namespace {

// A valid second file for loaded_graph(): its own tensor is index 3.
ModelDescription second_model() {
  ModelDescription model;
  model.tensors = {{{2, 2}, std::nullopt}};
  // Input 0 names a tensor from the earlier load and 3 names this file's own tensor, so the
  // indices are valid only against a graph that already holds three tensors.
  model.nodes = {{ADD, {{"axis", {1}}}, {0, 3}, {3}}};
  model.inputs = {3};
  model.outputs = {3};
  return model;
}

// One edit of second_model(); name labels the trace, and fault only has to appear somewhere inside
// the diagnostic line.
struct EditCase {
  const char* name;
  std::function<void(ModelDescription&)> edit;
  std::string fault;
};

void expect_cases_refused(const std::vector<EditCase>& cases) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case edits a fresh copy, so edits never pile up from one case to the next.
    ModelDescription model = second_model();
    c.edit(model);
    expect_refused(build_model(model), c.fault);
  }
}

}  // namespace

// Control case: the unedited file loads and the graph grows from 3 to 4 tensors, so each refusal
// below comes from its own edit.
TEST(LoadModelRefusal, SecondModelLoadsWhenUnedited) {
  auto graph = loaded_graph();
  const LoadOutput output = load_bytes(build_model(second_model()), graph);
  EXPECT_EQ(output.err, "");
  EXPECT_EQ(graph->get_tensors().size(), 4u);
}

TEST(LoadModelRefusal, AbsentFieldsThatTheReplayReads) {
  const std::vector<std::pair<OmittedField, std::string>> cases = {
      {OmittedField::GRAPH_NODES, "the graph has no 'nodes' field"},
      {OmittedField::GRAPH_TENSORS, "the graph has no 'tensors' field"},
      {OmittedField::GRAPH_INPUTS, "the graph has no 'inputs' field"},
      {OmittedField::GRAPH_OUTPUTS, "the graph has no 'outputs' field"},
      {OmittedField::NODE_ATTRIBUTES, "node 0 (Add) has no 'attributes' field"},
      {OmittedField::NODE_INPUTS, "node 0 (Add) has no 'inputs' field"},
      {OmittedField::NODE_OUTPUTS, "node 0 (Add) has no 'outputs' field"},
      {OmittedField::TENSOR_SHAPE, "tensor 0 has no 'shape' field"},
      {OmittedField::ATTRIBUTE_KEY, "node 0 (Add), attribute 0 has no 'key' field"},
      {OmittedField::ATTRIBUTE_VALUE, "node 0 (Add), attribute 0 has no 'value' field"},
  };
  for (const auto& [field, fault] : cases) {
    SCOPED_TRACE(fault);
    BuildOptions options;
    // build_model leaves out just this field. The fault text names the table that lacks it, down
    // to the node and attribute position.
    options.omit = field;
    expect_refused(build_model(second_model(), options), fault);
  }
}

TEST(LoadModelRefusal, ShapesAndDataThatATensorCannotTake) {
  // Worked numbers: 65536 × 32768 = 2^31 elements; ramp(3, 0) gives 12 bytes against the 4 × 4 =
  // 16 of a 2×2 tensor; an empty shape counts one element, so 0 bytes falls short of 4.
  expect_cases_refused({
      {"negative dimension", [](auto& m) { m.tensors[0].shape = {2, -1}; }, "tensor 0: dimension 1 is negative (-1)"},
      {"count beyond 32 bits", [](auto& m) { m.tensors[0].shape = {65536, 32768}; },
       "tensor 0: its element count leaves the 32-bit range"},
      {"data one element short", [](auto& m) { m.tensors[0].data = ramp(3, 0); },
       "tensor 0: its data holds 12 bytes, fewer than the 16 that its 4 elements take"},
      {"empty data for a scalar", [](auto& m) { m.tensors[0] = {{}, std::vector<float>{}}; },
       "its data holds 0 bytes, fewer than the 4"},
  });
}

TEST(LoadModelRefusal, TensorIndicesOutsideTheGraphAfterTheLoad) {
  // Indices are checked against the count after this load, 3 existing tensors plus 1 new one, so 4
  // and every negative index fall outside.
  const std::string outside = ", outside the 4 tensors that the graph would hold";
  expect_cases_refused({
      {"graph input", [](auto& m) { m.inputs = {3, 4}; }, "the graph's inputs: entry 1 names tensor 4" + outside},
      {"negative graph input", [](auto& m) { m.inputs = {-1}; }, "the graph's inputs: entry 0 names tensor -1"},
      {"graph output", [](auto& m) { m.outputs = {4}; }, "the graph's outputs: entry 0 names tensor 4"},
      {"node input", [](auto& m) { m.nodes[0].inputs = {0, 4}; }, "node 0 (Add)'s inputs: entry 1 names tensor 4"},
      {"node output", [](auto& m) { m.nodes[0].outputs = {-2}; }, "node 0 (Add)'s outputs: entry 0 names tensor -2"},
  });
}

TEST(LoadModelRefusal, NodesWithFewerTensorsThanTheirClassReads) {
  const std::vector<std::pair<Op, std::string>> reads = {
      {ADD, "Add"}, {CONV, "Conv"}, {CLIP, "Clip"}, {SHAPE, "Shape"}, {GATHER, "Gather"},
      {UNSQUEEZE, "Unsqueeze"}, {GLOBALAVERAGEPOOL, "Globalaveragepool"}, {RESHAPE, "Reshape"}, {GEMM, "Gemm"},
  };
  // needed[i] is the input count of reads[i]. Each node gets one input fewer, all naming tensor 0;
  // Conv, for example, gets 2 and the expected text reads "has 2 inputs, fewer than the 3".
  const std::vector<size_t> needed = {2, 3, 1, 1, 2, 1, 1, 2, 3};
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(reads[i].second);
    ModelDescription model = second_model();
    model.nodes[0] = {reads[i].first, {}, std::vector<int>(needed[i] - 1, 0), {3}};
    expect_refused(build_model(model), "node 0 (" + reads[i].second + ") has " + std::to_string(needed[i] - 1) +
                                           " inputs, fewer than the " + std::to_string(needed[i]) + " that it reads");
  }
  // These two classes take any number of inputs, so the refusal is forced by leaving the outputs
  // empty.
  for (Op any_count : {CONCAT, CONSTANT}) {
    ModelDescription model = second_model();
    model.nodes[0] = {any_count, {}, {}, {}};
    expect_refused(build_model(model), "has no output");
  }
}

TEST(LoadModelRefusal, OpValuesThatNameNoOperator) {
  for (int type : {11, 127, -1, -128}) {
    SCOPED_TRACE(type);
    ModelDescription model = second_model();
    // The copy keeps node 0 valid, so the fault must name node 1 and show that the check runs on
    // each node rather than only on the first.
    model.nodes.push_back(model.nodes[0]);
    model.nodes[1].type = type;
    expect_refused(build_model(model), "node 1: Op value " + std::to_string(type) + " names no operator");
  }
}

TEST(LoadModelRefusal, BuffersThatFailVerification) {
  const std::string malformed = "it is not a well-formed FlatBuffers buffer of the model schema";
  std::vector<uint8_t> model = build_model(second_model());
  struct ByteCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string fault;
  };
  // In smallest_buffer() the root offset sits at byte 0 and the tensors field at byte 24. Each
  // copy below breaks one of them, or the empty vector's length at byte 36, against a 40-byte
  // buffer.
  std::vector<uint8_t> root_beyond_end = smallest_buffer();
  put_u32(root_beyond_end, 0, 400);
  std::vector<uint8_t> vector_beyond_end = smallest_buffer();
  put_u32(vector_beyond_end, 24, 1000);
  std::vector<uint8_t> long_vector = smallest_buffer();
  put_u32(long_vector, 36, 1);  // one element, but the buffer ends with the length
  std::vector<uint8_t> cut_short = smallest_buffer();
  cut_short.pop_back();
  std::vector<uint8_t> misaligned_root = smallest_buffer();
  // The inserted byte shifts the table to byte 17 and its vtable to 5. The offsets still agree
  // with each other (17 − 12 = 5), so only the alignment is wrong.
  misaligned_root.insert(misaligned_root.begin() + 4, 0);
  put_u32(misaligned_root, 0, 17);
  const std::vector<ByteCase> cases = {
      {"empty file", {}, "the file yields no bytes"},
      {"three bytes", {16, 0, 0}, malformed},
      {"root beyond the end", root_beyond_end, malformed},
      {"vector beyond the end", vector_beyond_end, malformed},
      {"vector longer than the buffer", long_vector, malformed},
      {"misaligned root table", misaligned_root, malformed},
      {"smallest buffer cut short", cut_short, malformed},
      {"model cut in half", std::vector<uint8_t>(model.begin(), model.begin() + model.size() / 2), malformed},
      {"text", std::vector<uint8_t>(40, 'z'), malformed},
  };
  for (const ByteCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(c.bytes, c.fault);
  }
}

// A legal model past the verifier's default limit of a million tables.
TEST(LoadModelRefusal, LargeModelIsNotRefused) {
  ModelDescription model;
  model.tensors = {{{1}, std::nullopt}};
  // 1,100,000 attribute entries on one Constant node. The test expects their single values to
  // append into one list of that length.
  model.nodes = {{CONSTANT, std::vector<AttributeDescription>(1'100'000, AttributeDescription{"value", {1}}), {}, {0}}};
  auto graph = std::make_shared<Graph>();
  ASSERT_EQ(load_bytes(build_model(model), graph).err, "");
  EXPECT_EQ(node_at<Constant>(*graph, 0).get_params()->value.size(), 1'100'000u);
}

// A failure during the replay (an allocation, a missing node class) comes
// after tensors and nodes were already created: none of them may reach the
// graph, and the Add node before the failing one, which logs when the graph
// hands it its attribute, must not have written its line.
TEST(LoadModelRefusal, FailureDuringTheReplayLeavesTheGraphAsItWas) {
  struct CreatorCase {
    const char* name;
    OpFactory::Creator creator;
    std::string fault;
  };
  const std::vector<CreatorCase> cases = {
      {"allocation fails", []() -> std::shared_ptr<Node> { throw std::bad_alloc(); },
       "out of memory while building the graph"},
      {"no node class", []() -> std::shared_ptr<Node> { return nullptr; },
       "no node class is registered for Op 10"},
  };
  for (const CreatorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The Add node is created first; the Constant node then comes from this creator, which throws
    // or returns null.
    OpFactory::global().register_creator(CONSTANT, c.creator);
    ModelDescription model = second_model();
    model.nodes.push_back({CONSTANT, {{"value", {1}}}, {}, {3}});
    expect_refused(build_model(model), c.fault);
    // Restores the normal creator. A failed ASSERT inside expect_refused returns only from that
    // helper, so this line still runs before the next case or test.
    OpFactory::global().register_creator(CONSTANT, [] { return std::make_shared<Constant>(CONSTANT); });
  }
}

TEST(LoadModelRefusal, PathsThatOpenButHoldNoModel) {
  auto graph = loaded_graph();
  const GraphState before(*graph);
  const std::string directory = testing::TempDir();
  // A directory can be opened, but reading it fails.
  EXPECT_EQ(load_path(directory, graph).err, "Failed to load model: " + directory + ": reading the file failed\n");

  std::string path;
  // A null graph is refused with its own message; the graph loaded above was never touched and
  // must still match.
  const LoadOutput no_graph = load_bytes(build_model(add_model()), nullptr, &path);
  EXPECT_EQ(no_graph.err, "Failed to load model: " + path + ": no graph to load into\n");
  EXPECT_TRUE(GraphState(*graph) == before);
}
