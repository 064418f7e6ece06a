#include "parser/model_replay.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "graph/register.h"

namespace {

using AttributeVector = flatbuffers::Vector<flatbuffers::Offset<zorvel_fbs::Attribute>>;

std::vector<int> copy_ints(const flatbuffers::Vector<int32_t>& values) {
  return std::vector<int>(values.begin(), values.end());
}

// Values of attributes that share a key are appended in file order; an
// attribute without values adds no entry. A key string that several entries
// share is read once.
AttributeMap attribute_map(const AttributeVector& attributes) {
  AttributeMap attrs;
  std::unordered_map<const flatbuffers::String*, std::vector<int>*> entries_by_key;
  for (const zorvel_fbs::Attribute* attribute : attributes) {
    const flatbuffers::Vector<int32_t>& values = *attribute->value();
    if (values.size() == 0) continue;
    std::vector<int>*& entry = entries_by_key[attribute->key()];
    // The key ends at its first zero byte, whatever its stored length.
    if (entry == nullptr) entry = &attrs[std::string(attribute->key()->c_str())];
    entry->insert(entry->end(), values.begin(), values.end());
  }
  return attrs;
}

// The attribute map of each attributes vector, built the first time a node
// lists it: nodes that share one get copies of the same map, and reading the
// file costs no more than its size. The model checks count one map per
// vector and one copy per node.
class AttributeMaps {
 public:
  AttributeMap for_node(const zorvel_fbs::Node& node) {
    auto found = maps_.find(node.attributes());
    if (found == maps_.end()) found = maps_.emplace(node.attributes(), attribute_map(*node.attributes())).first;
    return found->second;
  }

 private:
  std::unordered_map<const AttributeVector*, AttributeMap> maps_;
};

}  // namespace

void replay_model(const zorvel_fbs::Graph& model, Graph& graph) {
  graph.set_inputs(copy_ints(*model.inputs()));
  graph.set_outputs(copy_ints(*model.outputs()));

  for (const zorvel_fbs::Tensor* tensor : *model.tensors()) {
    const void* raw_data = tensor->data() != nullptr ? tensor->data()->data() : nullptr;
    graph.add_tensor(copy_ints(*tensor->shape()), raw_data);
  }

  // Nodes may log while the graph hands them their attributes, so every node
  // is created before the first one is added: a missing node class or a node
  // that cannot be had then stops the load before any node has written a line
  // for a graph that will not have it. The graph keeps the nodes anyway, so
  // this holds nothing that the load would not hold at its end. A node's index
  // lists and attribute map are still made just before it is added and let go
  // after, one node at a time: made up front, all of them would be held at
  // once, which for nodes that share a large attribute list is that list once
  // per node.
  std::vector<std::shared_ptr<Node>> created;
  created.reserve(model.nodes()->size());
  for (const zorvel_fbs::Node* node : *model.nodes()) {
    // The file's Op is a signed byte with the engine's values.
    const Op type = static_cast<Op>(static_cast<int8_t>(node->type()));
    created.push_back(OpFactory::global().create(type));
    if (!created.back()) {
      throw std::runtime_error("no node class is registered for Op " + std::to_string(type));
    }
  }
  AttributeMaps attribute_maps;
  for (uint32_t i = 0; i < model.nodes()->size(); ++i) {
    const zorvel_fbs::Node& node = *model.nodes()->Get(i);
    std::vector<int> inputs = copy_ints(*node.inputs());
    std::vector<int> outputs = copy_ints(*node.outputs());
    AttributeMap attrs = attribute_maps.for_node(node);
    graph.add_node(created[i], inputs, outputs, attrs);
    created[i].reset();  // the graph holds it now
  }
}
