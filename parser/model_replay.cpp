#include "parser/model_replay.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/register.h"

namespace {

std::vector<int> copy_ints(const flatbuffers::Vector<int32_t>& values) {
  return std::vector<int>(values.begin(), values.end());
}

// Values of attributes that share a key are appended in file order; an
// attribute without values adds no entry.
AttributeMap attribute_map(const flatbuffers::Vector<flatbuffers::Offset<zorvel_fbs::Attribute>>& attributes) {
  AttributeMap attrs;
  for (const zorvel_fbs::Attribute* attribute : attributes) {
    const flatbuffers::Vector<int32_t>& values = *attribute->value();
    if (values.size() == 0) continue;
    // The key ends at its first zero byte, whatever its stored length.
    std::vector<int>& entry = attrs[std::string(attribute->key()->c_str())];
    entry.insert(entry.end(), values.begin(), values.end());
  }
  return attrs;
}

}  // namespace

void replay_model(const zorvel_fbs::Graph& model, Graph& graph) {
  graph.set_inputs(copy_ints(*model.inputs()));
  graph.set_outputs(copy_ints(*model.outputs()));

  for (const zorvel_fbs::Tensor* tensor : *model.tensors()) {
    const void* raw_data = tensor->data() != nullptr ? tensor->data()->data() : nullptr;
    graph.add_tensor(copy_ints(*tensor->shape()), raw_data);
  }

  for (const zorvel_fbs::Node* node : *model.nodes()) {
    // The file's Op is a signed byte with the engine's values.
    const Op type = static_cast<Op>(static_cast<int8_t>(node->type()));
    std::shared_ptr<Node> created = OpFactory::global().create(type);
    if (!created) {
      throw std::runtime_error("no node class is registered for Op " + std::to_string(type));
    }
    std::vector<int> inputs = copy_ints(*node->inputs());
    std::vector<int> outputs = copy_ints(*node->outputs());
    AttributeMap attrs = attribute_map(*node->attributes());
    graph.add_node(created, inputs, outputs, attrs);
  }
}
