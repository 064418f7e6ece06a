#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "parser/model_loader.h"
#include "tests/support/kernel_harness.h"
#include "models/model_writer.h"
#include "tests/test_parser_helpers.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZORVEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVEL_TEST_ASAN 1
#endif
#endif

#ifdef ZORVEL_TEST_ASAN
// From AddressSanitizer's runtime; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

using namespace zorvel_test;
using namespace zorvel_models;

// A small file can describe a graph far larger than itself by listing shared
// parts many times. The loader counts what building the graph would take
// before it builds anything, and refuses a file whose graph the process could
// not hold.
namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;
constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// The bytes that the allocator has handed out and not yet taken back.
int64_t heap_in_use() {
#ifdef ZORVEL_TEST_ASAN
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

std::vector<int> ramp_ints(int count) {
  std::vector<int> values(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] = i;
  return values;
}

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One scalar tensor (index 0) and an Add node on it that carries an
// attribute, ahead of the shared parts: the node logs its line as soon as the
// graph hands it its attributes.
SharedPartsDescription after_a_logging_add() {
  SharedPartsDescription model;
  model.tensors = {{{1}, std::nullopt}};
  model.nodes = {{ADD, {{"axis", {1}}}, {0, 0}, {0}}};
  return model;
}

SharedPartsDescription shared_tensor(std::vector<int> shape, uint32_t references) {
  SharedPartsDescription model = after_a_logging_add();
  model.shared_tensor = {std::move(shape), std::nullopt};
  model.tensor_references = references;
  return model;
}

// A Concat node on tensor 0, `inputs` times, listed `references` times.
SharedPartsDescription shared_concat(int inputs, uint32_t references) {
  SharedPartsDescription model = after_a_logging_add();
  model.shared_node = {CONCAT, {}, std::vector<int>(static_cast<size_t>(inputs), 0), {0}};
  model.node_references = references;
  return model;
}

// A Constant node, listed `references` times, whose attribute list names one
// "value" attribute of `values` values `attribute_references` times: every
// node keeps values x attribute_references values.
SharedPartsDescription shared_constant(int values, uint32_t attribute_references, uint32_t references) {
  SharedPartsDescription model = after_a_logging_add();
  model.shared_node = {CONSTANT, {{"value", ramp_ints(values)}}, {}, {0}};
  model.attribute_references = attribute_references;
  model.node_references = references;
  return model;
}

struct SharingCase {
  const char* name;
  SharedPartsDescription model;
};

}  // namespace

TEST(LoadModelBudget, GraphsBeyondTheLimitAreRefusedBeforeAnythingIsBuilt) {
  const std::vector<SharingCase> cases = {
      {"a tensor of 1 GiB listed 8 times", shared_tensor({1 << 28}, 8)},
      {"a concat node of 2^14 inputs listed 2^14 times", shared_concat(1 << 14, 1 << 14)},
      {"a constant listed 2^12 times naming 2^10 values 2^10 times", shared_constant(1 << 10, 1 << 10, 1 << 12)},
  };
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = build_shared_parts_model(c.model);
    EXPECT_LT(bytes.size(), 256u << 10);
    auto graph = loaded_graph();
    const GraphState before(*graph);
    std::string fault;
    std::string out;
    const double seconds =
        seconds_of([&] { out = capture_stdout([&] { fault = load_model_buffer(bytes, *graph, kGiB); }); });
    EXPECT_EQ(fault.rfind("the graph would need ", 0), 0u) << fault;
    EXPECT_NE(fault.find(" bytes, more than the 1073741824 bytes that this process can have"), std::string::npos)
        << fault;
    EXPECT_EQ(out, "");
    EXPECT_TRUE(GraphState(*graph) == before);
    EXPECT_LT(seconds, 0.5);
  }
}

// Without a limit of the caller's, the limit is what the process can have,
// which is never more than the machine's memory; these files describe over a
// pebibyte.
TEST(LoadModelBudget, LoadModelRefusesWhatNoMachineCouldHold) {
  const uint64_t physical =
      static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<uint64_t>(sysconf(_SC_PAGE_SIZE));
  const std::vector<SharingCase> cases = {
      {"the largest tensor listed 2^17 times", shared_tensor({std::numeric_limits<int32_t>::max()}, 1 << 17)},
      {"a constant listed 2^16 times naming 2^15 values 2^16 times", shared_constant(1 << 15, 1 << 16, 1 << 16)},
  };
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = build_shared_parts_model(c.model);
    EXPECT_LT(bytes.size(), 1u << 20);
    auto graph = loaded_graph();
    const GraphState before(*graph);
    std::string path;
    LoadOutput output;
    const double seconds = seconds_of([&] { output = load_bytes(bytes, graph, &path); });
    unsigned long long needed = 0;
    unsigned long long limit = 0;
    int end = 0;
    const std::string line = "Failed to load model: " + path +
                             ": the graph would need %llu bytes, more than the %llu bytes"
                             " that this process can have\n%n";
    EXPECT_EQ(std::sscanf(output.err.c_str(), line.c_str(), &needed, &limit, &end), 2) << output.err;
    EXPECT_EQ(static_cast<size_t>(end), output.err.size()) << output.err;
    EXPECT_GE(needed, uint64_t{1} << 50);
    EXPECT_LE(limit, physical);
    EXPECT_EQ(output.out, "");
    EXPECT_TRUE(GraphState(*graph) == before);
    EXPECT_LT(seconds, 1.0);
  }
}

namespace {

// A graph holding add_model(), loaded without a line on standard error: in a
// death test's child, gtest already captures that stream.
std::shared_ptr<Graph> quietly_loaded_graph() {
  auto graph = std::make_shared<Graph>();
  if (!load_model_buffer(build_model(add_model()), *graph).empty()) std::_Exit(3);
  return graph;
}

// Exits with 0 when a file whose graph would need more than a capped address
// space is refused by the count, naming the cap, and a small one still loads.
void load_under_an_address_space_cap() {
  auto graph = quietly_loaded_graph();
  const GraphState before(*graph);
  const std::vector<uint8_t> bytes = build_shared_parts_model(shared_tensor({1 << 28}, 8));
  if (!cap_address_space(256 << 20)) std::_Exit(2);
  rlimit cap{};
  getrlimit(RLIMIT_AS, &cap);
  std::string fault;
  const std::string out = capture_stdout([&] { fault = load_model_buffer(bytes, *graph); });
  const std::string ending =
      " bytes, more than the " + std::to_string(cap.rlim_cur) + " bytes that this process can have";
  const bool named_the_cap = fault.rfind("the graph would need ", 0) == 0 && fault.size() > ending.size() &&
                             fault.compare(fault.size() - ending.size(), ending.size(), ending) == 0;
  if (!named_the_cap || !out.empty() || !(GraphState(*graph) == before)) {
    std::fprintf(stderr, "refusal: %s\n", fault.c_str());
    std::_Exit(1);
  }
  fault = load_model_buffer(build_model(add_model()), *graph);
  if (!fault.empty() || graph->get_tensors().size() != 6) {
    std::fprintf(stderr, "small model: %s\n", fault.c_str());
    std::_Exit(1);
  }
  std::_Exit(0);
}

}  // namespace

TEST(LoadModelBudgetDeathTest, AnAddressSpaceCapIsPartOfTheLimit) {
  if (!kCanCapAddressSpace) GTEST_SKIP() << "needs a capped address space";
  EXPECT_EXIT(load_under_an_address_space_cap(), ::testing::ExitedWithCode(0), "");
}

// The count must be at least what a loaded graph keeps (it also covers what
// the build frees again), and not so far above it that an ordinary model
// comes near the limit: a limit just below what the graph keeps refuses the
// file, one three times above it loads it.
TEST(LoadModelBudget, CountCoversWhatTheGraphKeepsAndNotFarMore) {
  ModelDescription convolutions;  // pointwise, depthwise and pointwise, as in a MobileNetV2 block
  convolutions.tensors = {{{1, 32, 28, 28}, std::nullopt},
                          {{192, 32, 1, 1}, ramp(192 * 32, 0)},
                          {{192}, ramp(192, 0)},
                          {{1, 192, 28, 28}, std::nullopt},
                          {{192, 1, 3, 3}, ramp(192 * 9, 0)},
                          {{1, 192, 28, 28}, std::nullopt},
                          {{32, 192, 1, 1}, ramp(32 * 192, 0)},
                          {{32}, ramp(32, 0)},
                          {{1, 32, 28, 28}, std::nullopt},
                          {{1, 32, 28, 28}, std::nullopt}};
  const std::vector<AttributeDescription> pointwise = {
      {"dilations", {1, 1}}, {"group", {1}}, {"kernel_shape", {1, 1}}, {"pads", {0, 0, 0, 0}}, {"strides", {1, 1}}};
  std::vector<AttributeDescription> depthwise = pointwise;
  depthwise[1].values = {192};
  depthwise[2].values = {3, 3};
  depthwise[3].values = {1, 1, 1, 1};
  convolutions.nodes = {{CONV, pointwise, {0, 1, 2}, {3}},
                        {CLIP, {{"max", {6}}, {"min", {0}}}, {3}, {3}},
                        {CONV, depthwise, {3, 4, 2}, {5}},
                        {CONV, pointwise, {5, 6, 7}, {8}},
                        {ADD, {}, {0, 8}, {9}}};
  convolutions.inputs = {0};
  convolutions.outputs = {9};

  SharedPartsDescription shared_data;  // one data vector of 1 MiB for six tensors
  shared_data.shared_tensor = {{1 << 18}, ramp(1 << 18, 0)};
  shared_data.tensor_references = 6;

  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"the add model", build_model(add_model())},
      {"a MobileNetV2 block", build_model(convolutions)},
      {"six tensors sharing one data vector", build_shared_parts_model(shared_data)},
      {"a concat node of 1000 inputs listed 2000 times", build_shared_parts_model(shared_concat(1000, 2000))},
      {"a constant listed 512 times naming 256 values 64 times",
       build_shared_parts_model(shared_constant(256, 64, 512))},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto graph = std::make_shared<Graph>();
    std::string fault;
    const int64_t before = heap_in_use();
    capture_stdout([&] { fault = load_model_buffer(bytes, *graph, kNoLimit); });
    const int64_t kept = heap_in_use() - before;
    ASSERT_EQ(fault, "");
    ASSERT_GT(kept, 0);
    Graph below;
    std::string refusal;
    capture_stdout([&] { refusal = load_model_buffer(bytes, below, static_cast<uint64_t>(kept) - 1); });
    EXPECT_EQ(refusal.rfind("the graph would need ", 0), 0u) << refusal;
    Graph above;
    std::string loaded;
    capture_stdout([&] { loaded = load_model_buffer(bytes, above, static_cast<uint64_t>(kept) * 3 + (64 << 10)); });
    EXPECT_EQ(loaded, "") << "kept " << kept;
  }
}
