#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "operator/concat.h"
#include "operator/conv.h"
#include "parser/zorvel_generated.h"
#include "tests/test_parser_helpers.h"

using namespace zorvel_test;

// FlatBuffers lets several tables point at one vector or table; a producer
// that deduplicates writes such files. Each reference is one more tensor,
// node or attribute entry of the graph, and reading them costs no more than
// the graph and the file themselves.
namespace {

using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;
using NodeOffsets = std::vector<Offset<zorvel_fbs::Node>>;
using TensorOffsets = std::vector<Offset<zorvel_fbs::Tensor>>;

std::vector<uint8_t> finish(FlatBufferBuilder& fbb, const NodeOffsets& nodes, const TensorOffsets& tensors) {
  const auto nodes_vector = fbb.CreateVector(nodes);
  const auto tensors_vector = fbb.CreateVector(tensors);
  const auto empty = fbb.CreateVector(std::vector<int>{});
  fbb.Finish(zorvel_fbs::CreateGraph(fbb, nodes_vector, tensors_vector, empty, empty));
  return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

Offset<zorvel_fbs::Tensor> scalar_tensor(FlatBufferBuilder& fbb) {
  return zorvel_fbs::CreateTensor(fbb, fbb.CreateVector(std::vector<int>{1}));
}

// A Concat node on tensor 0, `inputs` times, into tensor 0.
Offset<zorvel_fbs::Node> concat_node(FlatBufferBuilder& fbb,
                                     Offset<flatbuffers::Vector<Offset<zorvel_fbs::Attribute>>> attributes,
                                     int inputs) {
  return zorvel_fbs::CreateNode(fbb, zorvel_fbs::Op_CONCAT, attributes,
                                fbb.CreateVector(std::vector<int>(static_cast<size_t>(inputs), 0)),
                                fbb.CreateVector(std::vector<int>{0}));
}

}  // namespace

TEST(LoadModelSharing, TensorsThatShareOneDataVectorEachGetItsData) {
  constexpr int kCount = 1 << 18;  // 1 MiB of data
  const std::vector<float> values = ramp(kCount, 0.5f);
  FlatBufferBuilder fbb;
  const auto data = fbb.CreateVector(reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(float));
  const std::vector<std::vector<int>> shapes = {{kCount}, {512, 512}, {4, 65536}, {kCount, 1}, {2, 131072}, {3, 5}};
  TensorOffsets tensors;
  for (const auto& shape : shapes) tensors.push_back(zorvel_fbs::CreateTensor(fbb, fbb.CreateVector(shape), data));
  tensors.push_back(tensors[1]);  // one table at two positions: two tensors
  const std::vector<uint8_t> bytes = finish(fbb, {}, tensors);
  ASSERT_LT(bytes.size(), (1u << 20) + 4096);

  auto graph = std::make_shared<Graph>();
  ASSERT_EQ(load_bytes(bytes, graph).err, "");
  const auto& loaded = graph->get_tensors();
  ASSERT_EQ(loaded.size(), tensors.size());
  for (size_t i = 0; i < loaded.size(); ++i) {
    SCOPED_TRACE(i);
    const std::vector<int>& shape = i < shapes.size() ? shapes[i] : shapes[1];
    EXPECT_EQ(loaded[i]->get_shape(), shape);
    const int count = loaded[i]->get_size();
    EXPECT_EQ(loaded[i]->get_data(), std::vector<float>(values.begin(), values.begin() + count));
  }
  EXPECT_NE(loaded[1], loaded.back());
}

TEST(LoadModelSharing, ANodeTableListedManyTimesGivesOneNodePerEntry) {
  struct Case {
    uint32_t references;
    int inputs;
  };
  for (const Case& c : {Case{3, 4}, Case{2000, 1000}}) {
    SCOPED_TRACE(c.references);
    FlatBufferBuilder fbb;
    const auto no_attributes = fbb.CreateVector(std::vector<Offset<zorvel_fbs::Attribute>>{});
    const auto node = concat_node(fbb, no_attributes, c.inputs);
    const std::vector<uint8_t> bytes = finish(fbb, NodeOffsets(c.references, node), {scalar_tensor(fbb)});
    auto graph = std::make_shared<Graph>();
    ASSERT_EQ(load_bytes(bytes, graph).err, "");
    ASSERT_EQ(graph->get_nodes().size(), c.references);
    std::set<const Node*> distinct;
    for (size_t i = 0; i < c.references; ++i) {
      distinct.insert(graph->get_nodes()[i].get());
      EXPECT_EQ(node_at<Concat>(*graph, i).get_params()->inputs.size(), static_cast<size_t>(c.inputs));
    }
    EXPECT_EQ(distinct.size(), c.references);
  }
}

// One attribute table twice in a list, a key string shared by two tables,
// and the list shared by two nodes: values merge as if nothing were shared.
TEST(LoadModelSharing, SharedAttributesMergeAsTheirEntriesSay) {
  FlatBufferBuilder fbb;
  const auto pads_key = fbb.CreateSharedString("pads");
  const auto first_pads = zorvel_fbs::CreateAttribute(fbb, pads_key, fbb.CreateVector(std::vector<int>{1, 1}));
  const auto second_pads = zorvel_fbs::CreateAttribute(fbb, pads_key, fbb.CreateVector(std::vector<int>{2, 2}));
  const auto group = zorvel_fbs::CreateAttribute(fbb, fbb.CreateString("group"), fbb.CreateVector(std::vector<int>{4}));
  const auto attributes = fbb.CreateVector(std::vector<Offset<zorvel_fbs::Attribute>>{first_pads, group, first_pads,
                                                                                       second_pads});
  const auto three_inputs = fbb.CreateVector(std::vector<int>{0, 0, 0});
  const auto output = fbb.CreateVector(std::vector<int>{0});
  const NodeOffsets nodes = {zorvel_fbs::CreateNode(fbb, zorvel_fbs::Op_CONV, attributes, three_inputs, output),
                             zorvel_fbs::CreateNode(fbb, zorvel_fbs::Op_CONV, attributes, three_inputs, output)};
  const std::vector<uint8_t> bytes = finish(fbb, nodes, {scalar_tensor(fbb)});

  auto graph = std::make_shared<Graph>();
  ASSERT_EQ(load_bytes(bytes, graph).err, "");
  for (size_t i = 0; i < 2; ++i) {
    const ConvParams& conv = *node_at<Conv>(*graph, i).get_params();
    EXPECT_EQ(conv.pads, (std::vector<int>{1, 1, 1, 1, 2, 2}));
    EXPECT_EQ(conv.group, std::vector<int>{4});
  }
}

// 2^15 references to a node whose list holds 2^15 references to one
// attribute without values: a walk that followed every reference would take
// 2^30 steps for a file of 256 KiB and a graph of 2^15 nodes.
TEST(LoadModelSharing, ReadingSharedPartsCostsNoMoreThanTheGraphAndTheFile) {
  constexpr uint32_t kReferences = 1u << 15;
  FlatBufferBuilder fbb;
  const auto empty = zorvel_fbs::CreateAttribute(fbb, fbb.CreateString("axis"), fbb.CreateVector(std::vector<int>{}));
  const auto attributes = fbb.CreateVector(std::vector<Offset<zorvel_fbs::Attribute>>(kReferences, empty));
  const auto node = concat_node(fbb, attributes, 1);
  const std::vector<uint8_t> bytes = finish(fbb, NodeOffsets(kReferences, node), {scalar_tensor(fbb)});

  auto graph = std::make_shared<Graph>();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(load_bytes(bytes, graph).err, "");
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(graph->get_nodes().size(), kReferences);
  EXPECT_TRUE(node_at<Concat>(*graph, kReferences - 1).get_params()->axis.empty());
  EXPECT_LT(seconds, 5.0);
}
