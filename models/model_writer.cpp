/*
 * Serializes model descriptions into FlatBuffers bytes through the generated zorvel_fbs builders.
 * ModelBuilder owns one FlatBufferBuilder and writes bottom-up: attributes inside node_of, then
 * nodes and tensors, then the graph table as root. BuildOptions can drop one field kind from every
 * table of that kind and can set a file identifier. Each build_model call uses a fresh
 * ModelBuilder, build_shared_parts_model reuses its private helpers to emit tables referenced many
 * times, and write_model_file saves the bytes.
 */
#include "models/model_writer.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "parser/zorvel_generated.h"

namespace zorvel_models {

namespace {

using flatbuffers::FlatBufferBuilder;
using flatbuffers::Offset;

class ModelBuilder {
 public:
  explicit ModelBuilder(const BuildOptions& options) : options_(options) {}

  std::vector<uint8_t> build(const ModelDescription& model) {
    std::vector<Offset<zorvel_fbs::Node>> nodes;
    for (const NodeDescription& node : model.nodes) nodes.push_back(node_of(node));
    std::vector<Offset<zorvel_fbs::Tensor>> tensors;
    for (const TensorDescription& tensor : model.tensors) tensors.push_back(tensor_of(tensor));
    // Every vector is created before GraphBuilder starts, because FlatBuffers cannot build a
    // vector or string while a table is under construction.
    const auto nodes_vector = fbb_.CreateVector(nodes);
    const auto tensors_vector = fbb_.CreateVector(tensors);
    const auto inputs = fbb_.CreateVector(model.inputs);
    const auto outputs = fbb_.CreateVector(model.outputs);

    zorvel_fbs::GraphBuilder graph(fbb_);
    // An omitted field's vector is still written to the buffer; it is just never referenced.
    if (keeps(OmittedField::GRAPH_NODES)) graph.add_nodes(nodes_vector);
    if (keeps(OmittedField::GRAPH_TENSORS)) graph.add_tensors(tensors_vector);
    if (keeps(OmittedField::GRAPH_INPUTS)) graph.add_inputs(inputs);
    if (keeps(OmittedField::GRAPH_OUTPUTS)) graph.add_outputs(outputs);
    const auto root = graph.Finish();

    if (options_.file_identifier.empty()) {
      fbb_.Finish(root);
    } else {
      if (options_.file_identifier.size() != flatbuffers::kFileIdentifierLength) {
        throw std::invalid_argument("a file identifier has exactly four characters");
      }
      fbb_.Finish(root, options_.file_identifier.c_str());
    }
    // Copies the finished bytes out of the builder's own storage.
    return std::vector<uint8_t>(fbb_.GetBufferPointer(), fbb_.GetBufferPointer() + fbb_.GetSize());
  }

 private:
  // Only one OmittedField can be chosen, so at most one kind of field is dropped per build.
  bool keeps(OmittedField field) const { return options_.omit != field; }

  Offset<zorvel_fbs::Attribute> attribute_of(const AttributeDescription& attribute) {
    const auto key = fbb_.CreateString(attribute.key);
    const auto values = fbb_.CreateVector(attribute.values);
    zorvel_fbs::AttributeBuilder built(fbb_);
    if (keeps(OmittedField::ATTRIBUTE_KEY)) built.add_key(key);
    if (keeps(OmittedField::ATTRIBUTE_VALUE)) built.add_value(values);
    return built.Finish();
  }

  Offset<zorvel_fbs::Node> node_of(const NodeDescription& node) {
    std::vector<Offset<zorvel_fbs::Attribute>> attributes;
    for (const AttributeDescription& attribute : node.attributes) attributes.push_back(attribute_of(attribute));
    const auto attributes_vector = fbb_.CreateVector(attributes);
    const auto inputs = fbb_.CreateVector(node.inputs);
    const auto outputs = fbb_.CreateVector(node.outputs);
    zorvel_fbs::NodeBuilder built(fbb_);
    built.add_type(static_cast<zorvel_fbs::Op>(static_cast<int8_t>(node.type)));
    if (keeps(OmittedField::NODE_ATTRIBUTES)) built.add_attributes(attributes_vector);
    if (keeps(OmittedField::NODE_INPUTS)) built.add_inputs(inputs);
    if (keeps(OmittedField::NODE_OUTPUTS)) built.add_outputs(outputs);
    return built.Finish();
  }

  Offset<zorvel_fbs::Tensor> tensor_of(const TensorDescription& tensor) {
    const auto shape = fbb_.CreateVector(tensor.shape);
    Offset<flatbuffers::Vector<uint8_t>> data;
    // An empty optional writes no data field, while an empty vector still writes a zero-length
    // one; the memcpy is skipped in that case.
    if (tensor.data) {
      // The machine is little-endian, as the format's floats are.
      std::vector<uint8_t> bytes(tensor.data->size() * sizeof(float));
      if (!bytes.empty()) std::memcpy(bytes.data(), tensor.data->data(), bytes.size());
      data = fbb_.CreateVector(bytes);
    }
    zorvel_fbs::TensorBuilder built(fbb_);
    if (keeps(OmittedField::TENSOR_SHAPE)) built.add_shape(shape);
    if (tensor.data) built.add_data(data);
    return built.Finish();
  }

  BuildOptions options_;
  FlatBufferBuilder fbb_;

  // Gives build_shared_parts_model access to fbb_ and to the table helpers.
  friend std::vector<uint8_t> zorvel_models::build_shared_parts_model(const SharedPartsDescription& model);
};

}  // namespace

std::vector<uint8_t> build_model(const ModelDescription& model) { return build_model(model, BuildOptions()); }

std::vector<uint8_t> build_model(const ModelDescription& model, const BuildOptions& options) {
  return ModelBuilder(options).build(model);
}

std::vector<uint8_t> build_shared_parts_model(const SharedPartsDescription& model) {
  ModelBuilder builder{BuildOptions()};
  FlatBufferBuilder& fbb = builder.fbb_;
  std::vector<Offset<zorvel_fbs::Node>> nodes;
  for (const NodeDescription& node : model.nodes) nodes.push_back(builder.node_of(node));
  std::vector<Offset<zorvel_fbs::Tensor>> tensors;
  for (const TensorDescription& tensor : model.tensors) tensors.push_back(builder.tensor_of(tensor));

  // The shared tensor is written once, and its one offset is appended tensor_references times
  // after the ordinary tensors.
  const auto shared_tensor = builder.tensor_of(model.shared_tensor);
  tensors.insert(tensors.end(), model.tensor_references, shared_tensor);

  std::vector<Offset<zorvel_fbs::Attribute>> attributes;
  for (const AttributeDescription& attribute : model.shared_node.attributes) {
    attributes.push_back(builder.attribute_of(attribute));
  }
  std::vector<Offset<zorvel_fbs::Attribute>> listed;
  // For example, two attributes a and b with attribute_references 3 give a list of six offsets, a
  // b a b a b, all pointing to the same two tables.
  for (uint32_t i = 0; i < model.attribute_references; ++i) {
    listed.insert(listed.end(), attributes.begin(), attributes.end());
  }
  const auto attribute_list = fbb.CreateVector(listed);
  const auto inputs = fbb.CreateVector(model.shared_node.inputs);
  const auto outputs = fbb.CreateVector(model.shared_node.outputs);
  // Built with CreateNode, so no field is omitted. The node is written even when node_references
  // is 0.
  const auto shared_node = zorvel_fbs::CreateNode(
      fbb, static_cast<zorvel_fbs::Op>(static_cast<int8_t>(model.shared_node.type)), attribute_list, inputs, outputs);
  nodes.insert(nodes.end(), model.node_references, shared_node);

  // One empty vector serves as both the inputs and the outputs of the graph.
  const auto no_indices = fbb.CreateVector(std::vector<int>{});
  fbb.Finish(zorvel_fbs::CreateGraph(fbb, fbb.CreateVector(nodes), fbb.CreateVector(tensors), no_indices, no_indices));
  return std::vector<uint8_t>(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
}

void write_model_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  // Checked after close, so a failed open, write or flush all show up in the stream state.
  if (!file) throw std::runtime_error("cannot write the model file " + path);
}

}  // namespace zorvel_models
