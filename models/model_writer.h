#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Writes model files for tests and tools, through the builder API generated
// from parser/zorvel.fbs. The engine itself only reads models.
namespace zorvel_models {

struct AttributeDescription {
  // Written with its full length, so a key may hold a zero byte.
  std::string key;
  std::vector<int> values;
};

struct NodeDescription {
  // The Op value, stored as one signed byte: values outside 0..10 (and outside
  // the byte's range, which wrap) are written as they come. ADD (0) is the
  // field's default, which the builder leaves out of the file.
  int type = 0;
  std::vector<AttributeDescription> attributes;
  std::vector<int> inputs;
  std::vector<int> outputs;
};

struct TensorDescription {
  std::vector<int> shape;
  // Written as little-endian float32 bytes; no value means no data field. The
  // length is written as given, also when it does not match the shape.
  std::optional<std::vector<float>> data;
};

struct ModelDescription {
  std::vector<NodeDescription> nodes;
  std::vector<TensorDescription> tensors;
  std::vector<int> inputs;
  std::vector<int> outputs;
};

// A field that a reader needs but that a broken producer might leave out.
enum class OmittedField {
  NONE,
  GRAPH_NODES,
  GRAPH_TENSORS,
  GRAPH_INPUTS,
  GRAPH_OUTPUTS,
  NODE_ATTRIBUTES,
  NODE_INPUTS,
  NODE_OUTPUTS,
  TENSOR_SHAPE,
  ATTRIBUTE_KEY,
  ATTRIBUTE_VALUE,
};

struct BuildOptions {
  // Left out of every table of its kind.
  OmittedField omit = OmittedField::NONE;
  // Four characters for bytes 4 to 7, or empty for none.
  std::string file_identifier;
};

// The finished FlatBuffers buffer of the model.
std::vector<uint8_t> build_model(const ModelDescription& model);
std::vector<uint8_t> build_model(const ModelDescription& model, const BuildOptions& options);

// A model made of shared parts, as a producer that deduplicates writes them:
// one tensor table listed many times, and one node table listed many times
// whose attribute list names each of its attributes many times over. Each
// reference is one more tensor, node or attribute entry of the graph built.
struct SharedPartsDescription {
  // Written as they are, each its own table, before the shared ones.
  std::vector<NodeDescription> nodes;
  std::vector<TensorDescription> tensors;
  TensorDescription shared_tensor;
  uint32_t tensor_references = 0;
  // Its attributes are written once each; the list holds them, in order,
  // attribute_references times over.
  NodeDescription shared_node;
  uint32_t attribute_references = 1;
  uint32_t node_references = 0;
};

std::vector<uint8_t> build_shared_parts_model(const SharedPartsDescription& model);

// Writes the bytes to path, replacing the file. Throws std::runtime_error when
// the file cannot be written.
void write_model_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace zorvel_models
