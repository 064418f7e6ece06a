// Writes the fuzzer's seed models, one small valid model per operator plus
// the format's corner cases, into the directory given as the only argument.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "graph/type.h"
#include "models/model_writer.h"

using namespace zorvel_models;

namespace {

std::vector<float> counting(int count) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i) values.push_back(static_cast<float>(i % 7) - 2.0f);
  return values;
}

// One node on tensors 0.. with the given shapes; tensors named in
// `with_data` carry data, the last tensor is the output.
ModelDescription single_node(Op type, std::vector<std::vector<int>> shapes, std::vector<int> with_data,
                      std::vector<AttributeDescription> attributes) {
  ModelDescription model;
  NodeDescription node{type, std::move(attributes), {}, {}};
  for (size_t i = 0; i < shapes.size(); ++i) {
    int count = 1;
    for (int dimension : shapes[i]) count *= dimension;
    TensorDescription tensor{shapes[i], std::nullopt};
    const int index = static_cast<int>(i);
    bool has_data = false;
    for (int d : with_data) has_data = has_data || d == index;
    if (has_data) tensor.data = counting(count);
    model.tensors.push_back(tensor);
    if (i + 1 < shapes.size()) {
      node.inputs.push_back(index);
      if (!has_data) model.inputs.push_back(index);
    }
  }
  const int output = static_cast<int>(shapes.size()) - 1;
  node.outputs = {output};
  model.outputs = {output};
  model.nodes = {node};
  return model;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  const std::string directory = argv[1];
  ModelDescription chain;
  chain.tensors = {{{1, 2, 2, 2}, std::nullopt}, {{4}, std::nullopt}, {{1}, std::nullopt},
                   {{1}, std::nullopt},          {{1}, std::vector<float>{1}}, {{2}, std::nullopt},
                   {{1, 8}, std::nullopt}};
  chain.nodes = {{SHAPE, {}, {0}, {1}},
                 {GATHER, {{"axis", {0}}}, {1, 4}, {2}},
                 {CONSTANT, {{"value", {-1}}}, {}, {3}},
                 {CONCAT, {{"axis", {0}}}, {2, 3}, {5}},
                 {RESHAPE, {}, {0, 5}, {6}}};
  chain.inputs = {0};
  chain.outputs = {6};

  // Valid models too expensive to run here: the target must skip them. A
  // reshape whose output of 2^23 elements is the next reshape's target, and a
  // pool over 2^22 empty planes.
  ModelDescription growing_target;
  growing_target.tensors = {{{2}, std::nullopt}, {{1}, std::vector<float>{1 << 23}}, {{1}, std::nullopt},
                            {{1}, std::nullopt}};
  growing_target.nodes = {{RESHAPE, {}, {0, 1}, {2}}, {RESHAPE, {}, {0, 2}, {3}}};
  growing_target.inputs = {0};
  growing_target.outputs = {3};

  // Shared parts, each reference one more tensor, node or attribute entry:
  // mutations of their counts and offsets reach the checks' count of what
  // building takes. The last describes far more than any machine has.
  SharedPartsDescription shared;
  shared.tensors = {{{2, 3}, counting(6)}};
  shared.shared_tensor = {{2, 3}, std::nullopt};
  shared.tensor_references = 3;
  shared.shared_node = {CONCAT, {{"axis", {0}}}, {0, 1, 0}, {2}};
  shared.attribute_references = 2;
  shared.node_references = 3;
  SharedPartsDescription shared_constant;
  shared_constant.tensors = {{{1}, std::nullopt}};
  shared_constant.shared_node = {CONSTANT, {{"value", {1, 2}}}, {}, {0}};
  shared_constant.attribute_references = 3;
  shared_constant.node_references = 4;
  SharedPartsDescription shared_beyond_memory;
  shared_beyond_memory.shared_tensor = {{1 << 30}, std::nullopt};
  shared_beyond_memory.tensor_references = 1 << 12;

  BuildOptions identified;
  identified.file_identifier = "ZRVL";
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
      {"empty_graph", build_model(ModelDescription())},
      {"add", build_model(single_node(ADD, {{2, 3}, {2, 3}, {2, 3}}, {1}, {}))},
      {"add_identified", build_model(single_node(ADD, {{2, 3}, {2, 3}, {2, 3}}, {1}, {}), identified)},
      {"conv", build_model(single_node(CONV, {{1, 2, 4, 4}, {3, 2, 3, 3}, {3}, {1, 3, 2, 2}}, {1, 2},
                                       {{"dilations", {1, 1}}, {"group", {1}}, {"kernel_shape", {3, 3}},
                                        {"pads", {0, 0, 0, 0}}, {"strides", {1, 1}}}))},
      {"clip", build_model(single_node(CLIP, {{2, 5}, {2, 5}}, {}, {{"max", {2}}, {"min", {-1}}}))},
      {"gemm", build_model(single_node(GEMM, {{2, 3}, {4, 3}, {4}, {2, 4}}, {1, 2},
                                       {{"alpha", {1}}, {"beta", {1}}, {"transB", {1}}}))},
      {"unsqueeze", build_model(single_node(UNSQUEEZE, {{3, 2}, {1, 3, 2}}, {}, {{"axes", {0}}}))},
      {"globalaveragepool", build_model(single_node(GLOBALAVERAGEPOOL, {{1, 3, 2, 2}, {1, 3, 1, 1}}, {}, {}))},
      {"shape_gather_concat_reshape", build_model(chain)},
      {"reshape_target_grows", build_model(growing_target)},
      {"globalaveragepool_empty_planes",
       build_model(single_node(GLOBALAVERAGEPOOL, {{2048, 2048, 0, 1}, {2048, 2048}}, {}, {}))},
      {"shared_parts", build_shared_parts_model(shared)},
      {"shared_constant", build_shared_parts_model(shared_constant)},
      {"shared_beyond_memory", build_shared_parts_model(shared_beyond_memory)},
  };
  try {
    for (const auto& [name, bytes] : seeds) write_model_file(directory + "/" + name + ".zvm", bytes);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
