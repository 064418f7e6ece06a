#pragma once

// Loading helpers shared by the loader's test programs.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "parser/parser.h"
#include "tests/support/kernel_harness.h"
#include "models/model_writer.h"

namespace zorvel_test {

struct LoadOutput {
  std::string out;  // log lines
  std::string err;  // diagnostics
};

// A fresh path under the test's temporary directory, one per call.
inline std::string temp_path() {
  static int counter = 0;  // one test program runs its tests on one thread
  return testing::TempDir() + "zorvel_parser_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".zvm";
}

inline LoadOutput load_path(std::string path, const std::shared_ptr<Graph>& graph) {
  LoadOutput output;
  output.err = capture_stderr([&] { output.out = capture_stdout([&] { load_model(path, graph); }); });
  return output;
}

// Writes the bytes to a fresh file and loads it; path_used receives its path.
inline LoadOutput load_bytes(const std::vector<uint8_t>& bytes, const std::shared_ptr<Graph>& graph,
                             std::string* path_used = nullptr) {
  const std::string path = temp_path();
  zorvel_models::write_model_file(path, bytes);
  LoadOutput output = load_path(path, graph);
  std::remove(path.c_str());
  if (path_used != nullptr) *path_used = path;
  return output;
}

template <typename NodeClass>
NodeClass& node_at(const Graph& graph, size_t position) {
  auto* node = dynamic_cast<NodeClass*>(graph.get_nodes().at(position).get());
  if (node == nullptr) throw std::logic_error("node " + std::to_string(position) + " has another class");
  return *node;
}

inline std::vector<float> ramp(int count, float first) {
  std::vector<float> values(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] = first + static_cast<float>(i);
  return values;
}

inline void put_u32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }
inline void put_u16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) { std::memcpy(&bytes[at], &value, 2); }

// The smallest complete buffer: no nodes, no tensors, no inputs, no outputs,
// all four vector fields pointing at one shared empty vector at byte 36.
inline std::vector<uint8_t> smallest_buffer() {
  std::vector<uint8_t> bytes(40, 0);
  put_u32(bytes, 0, 16);   // root table at byte 16
  put_u16(bytes, 4, 12);   // vtable size
  put_u16(bytes, 6, 20);   // inline size of the table
  put_u16(bytes, 8, 4);    // nodes
  put_u16(bytes, 10, 8);   // tensors
  put_u16(bytes, 12, 12);  // inputs
  put_u16(bytes, 14, 16);  // outputs
  put_u32(bytes, 16, 12);  // vtable at 16 - 12 = 4
  put_u32(bytes, 20, 16);  // 20 + 16 = 36
  put_u32(bytes, 24, 12);
  put_u32(bytes, 28, 8);
  put_u32(bytes, 32, 4);
  put_u32(bytes, 36, 0);   // empty vector
  return bytes;
}

// Two inputs added into one output, with a weight tensor carrying data.
inline zorvel_models::ModelDescription add_model() {
  zorvel_models::ModelDescription model;
  model.tensors = {{{2, 2}, std::nullopt}, {{2, 2}, ramp(4, 1)}, {{2, 2}, std::nullopt}};
  model.nodes = {{ADD, {}, {0, 1}, {2}}};
  model.inputs = {0};
  model.outputs = {2};
  return model;
}

// Everything of a graph that a refused load must leave as it was.
struct GraphState {
  std::vector<std::shared_ptr<Tensor>> tensors;
  std::vector<std::shared_ptr<Node>> nodes;
  std::vector<int> inputs;
  std::vector<int> outputs;

  explicit GraphState(const Graph& graph)
      : tensors(graph.get_tensors()),
        nodes(graph.get_nodes()),
        inputs(graph.get_inputs()),
        outputs(graph.get_outputs()) {}
  bool operator==(const GraphState& other) const {
    return tensors == other.tensors && nodes == other.nodes && inputs == other.inputs && outputs == other.outputs;
  }
};

// A graph that already holds the three tensors and one node of add_model().
inline std::shared_ptr<Graph> loaded_graph() {
  auto graph = std::make_shared<Graph>();
  const LoadOutput output = load_bytes(zorvel_models::build_model(add_model()), graph);
  if (!output.err.empty()) throw std::logic_error(output.err);
  return graph;
}

// Loads bytes into a graph holding three tensors and expects the refusal: one
// line naming the file and containing `fault`, the graph unchanged, no log.
inline void expect_refused(const std::vector<uint8_t>& bytes, const std::string& fault) {
  auto graph = loaded_graph();
  const GraphState before(*graph);
  std::string path;
  const LoadOutput output = load_bytes(bytes, graph, &path);
  const std::string prefix = "Failed to load model: " + path + ": ";
  ASSERT_FALSE(output.err.empty());
  EXPECT_EQ(output.err.rfind(prefix, 0), 0u) << output.err;
  EXPECT_NE(output.err.find(fault), std::string::npos) << output.err;
  EXPECT_EQ(std::count(output.err.begin(), output.err.end(), '\n'), 1) << output.err;
  EXPECT_EQ(output.err.back(), '\n');
  EXPECT_EQ(output.out, "");
  EXPECT_TRUE(GraphState(*graph) == before);
}

}  // namespace zorvel_test
