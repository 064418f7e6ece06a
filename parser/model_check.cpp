#include "parser/model_check.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "graph/element_count.h"
#include "parser/model_budget.h"
#include "parser/model_verify.h"
#include "parser/zorvel_generated.h"

namespace {

// The first fault found; carries its message out of the nested walk.
struct ModelFault {
  std::string message;
};

[[noreturn]] void refuse(std::string message) { throw ModelFault{std::move(message)}; }

using IntVector = flatbuffers::Vector<int32_t>;
using AttributeVector = flatbuffers::Vector<flatbuffers::Offset<zorvel_fbs::Attribute>>;

// What each node class needs, by Op value: its name and how many input
// positions it reads. Every class reads output position 0.
struct NodeClass {
  const char* name;
  uint32_t inputs_read;
};
constexpr NodeClass kNodeClasses[] = {
    {"Add", 2},     {"Conv", 3},      {"Clip", 1},   {"Shape", 1},
    {"Gather", 2},  {"Unsqueeze", 1}, {"Concat", 0}, {"Globalaveragepool", 1},
    {"Reshape", 2}, {"Gemm", 3},      {"Constant", 0},
};
constexpr int kOpCount = sizeof(kNodeClasses) / sizeof(kNodeClasses[0]);

// An attribute list as the replay merges it into a node's map: entries with
// values, one per distinct key.
struct AttributeListSize {
  uint64_t entries = 0;
  uint64_t key_bytes = 0;  // what keys too long for a string's inline room add
  uint64_t values = 0;
  uint64_t references = 0;  // attributes with values, shared ones each time

  // A node's copy of the map and its record's copies of the lists.
  uint64_t per_node() const {
    return add_bytes(add_bytes(entries * kAttributeEntryBytes, key_bytes),
                     multiply_bytes(values, kAttributeValueBytes));
  }
};

// What the replay keeps for each attribute list besides its map: the list's
// slot in its table of maps, and per attribute with values the lookup from
// key string to map entry (see model_replay.cpp).
constexpr uint64_t kAttributeListBytes = 128;
constexpr uint64_t kKeyLookupBytes = 48;
// std::string keeps up to 15 bytes inline; a longer key takes a block of its
// length, its terminator and a malloc header.
constexpr size_t kInlineKeyLength = 15;
constexpr uint64_t kKeyBlockBytes = 1 + 16;
// Keys up to this length are read at every reference.
constexpr size_t kShortKeyLength = 64;

// Checks every table and attribute list once, however many references lead
// to it: what a check finds depends on the table alone (the tensor count is
// fixed for the whole file), so the work stays linear in the file's size,
// whatever the file shares. Each table's build cost is kept with it and added
// once per reference.
class ModelChecker {
 public:
  explicit ModelChecker(size_t tensors_before) : tensors_before_(tensors_before) {}

  void check(const zorvel_fbs::Graph& model) {
    require_field(model.nodes(), "the graph", "nodes");
    require_field(model.tensors(), "the graph", "tensors");
    require_field(model.inputs(), "the graph", "inputs");
    require_field(model.outputs(), "the graph", "outputs");
    tensor_total_ = tensors_before_ + model.tensors()->size();

    check_indices(*model.inputs(), [] { return std::string("the graph's inputs"); });
    check_indices(*model.outputs(), [] { return std::string("the graph's outputs"); });
    count(uint64_t{model.inputs()->size()} + model.outputs()->size(), kIndexBytes);

    for (uint32_t i = 0; i < model.tensors()->size(); ++i) {
      const zorvel_fbs::Tensor* tensor = model.tensors()->Get(i);
      const auto [known, first] = tensor_bytes_.try_emplace(tensor, 0);
      if (first) known->second = check_tensor(*tensor, i);
      build_bytes_ = add_bytes(build_bytes_, known->second);
    }
    for (uint32_t i = 0; i < model.nodes()->size(); ++i) {
      const zorvel_fbs::Node* node = model.nodes()->Get(i);
      const auto [known, first] = node_bytes_.try_emplace(node, 0);
      if (first) known->second = check_node(*node, i);
      build_bytes_ = add_bytes(build_bytes_, known->second);
    }
  }

  uint64_t build_bytes() const { return build_bytes_; }

 private:
  template <typename Field>
  static void require_field(const Field* field, const std::string& owner, const char* name) {
    if (field == nullptr) refuse(owner + " has no '" + name + "' field");
  }

  template <typename DescribeList>
  void check_indices(const IntVector& indices, DescribeList describe_list) {
    for (uint32_t i = 0; i < indices.size(); ++i) {
      const int32_t index = indices.Get(i);
      if (index < 0 || static_cast<size_t>(index) >= tensor_total_) {
        refuse(describe_list() + ": entry " + std::to_string(i) + " names tensor " +
               std::to_string(index) + ", outside the " + std::to_string(tensor_total_) +
               " tensors that the graph would hold");
      }
    }
  }

  void count(uint64_t objects, uint64_t bytes_each) {
    build_bytes_ = add_bytes(build_bytes_, multiply_bytes(objects, bytes_each));
  }

  // The count as Tensor::set_shape takes it. Returns what building one
  // reference to the tensor allocates.
  uint64_t check_tensor(const zorvel_fbs::Tensor& tensor, uint32_t position) {
    const std::string name = "tensor " + std::to_string(position);
    require_field(tensor.shape(), name, "shape");
    const IntVector& shape = *tensor.shape();
    const ElementCount elements = count_elements(shape);
    if (elements.fault == ElementCount::NEGATIVE_DIMENSION) {
      refuse(name + ": dimension " + std::to_string(elements.dimension) + " is negative (" +
             std::to_string(shape.Get(static_cast<uint32_t>(elements.dimension))) + ")");
    }
    if (elements.fault == ElementCount::BEYOND_INT32) refuse(name + ": its element count leaves the 32-bit range");
    const uint64_t buffer = static_cast<uint64_t>(elements.count) * sizeof(float);
    if (tensor.data() != nullptr && tensor.data()->size() < buffer) {
      refuse(name + ": its data holds " + std::to_string(tensor.data()->size()) + " bytes, fewer than the " +
             std::to_string(buffer) + " that its " + std::to_string(elements.count) + " elements take");
    }
    return kTensorBytes + shape.size() * kDimensionBytes + buffer + (buffer >= kMappedBufferBytes ? kPageBytes : 0);
  }

  // Returns what building one reference to the node allocates.
  uint64_t check_node(const zorvel_fbs::Node& node, uint32_t position) {
    const int type = static_cast<int8_t>(node.type());
    if (type < 0 || type >= kOpCount) {
      refuse("node " + std::to_string(position) + ": Op value " + std::to_string(type) + " names no operator");
    }
    const NodeClass& node_class = kNodeClasses[type];
    const std::string name = "node " + std::to_string(position) + " (" + node_class.name + ")";
    require_field(node.attributes(), name, "attributes");
    require_field(node.inputs(), name, "inputs");
    require_field(node.outputs(), name, "outputs");

    if (node.inputs()->size() < node_class.inputs_read) {
      refuse(name + " has " + std::to_string(node.inputs()->size()) + " inputs, fewer than the " +
             std::to_string(node_class.inputs_read) + " that it reads");
    }
    if (node.outputs()->size() < 1) refuse(name + " has no output");
    check_indices(*node.inputs(), [&] { return name + "'s inputs"; });
    check_indices(*node.outputs(), [&] { return name + "'s outputs"; });

    const uint64_t indices = uint64_t{node.inputs()->size()} + node.outputs()->size();
    return add_bytes(kNodeBytes + indices * kIndexBytes, attribute_list(*node.attributes(), name).per_node());
  }

  // Checks the list the first time a node lists it. The replay merges it
  // into one map that it keeps for all the nodes that share the list, counted
  // here once like one more node's copy (whose value bytes also cover the
  // spare room that appending leaves in the merged lists).
  const AttributeListSize& attribute_list(const AttributeVector& attributes, const std::string& node_name) {
    const auto [known, first] = attribute_lists_.try_emplace(&attributes);
    AttributeListSize& size = known->second;
    if (!first) return size;
    std::unordered_set<uint32_t> keys;
    for (uint32_t i = 0; i < attributes.size(); ++i) {
      const zorvel_fbs::Attribute& attribute = *attributes.Get(i);
      const std::string attribute_name = node_name + ", attribute " + std::to_string(i);
      require_field(attribute.key(), attribute_name, "key");
      require_field(attribute.value(), attribute_name, "value");
      if (attribute.value()->size() == 0) continue;  // adds no entry
      const std::pair<uint32_t, size_t> key = key_of(*attribute.key());
      if (keys.insert(key.first).second) {
        ++size.entries;
        if (key.second > kInlineKeyLength) size.key_bytes += key.second + kKeyBlockBytes;
      }
      size.values += attribute.value()->size();
      ++size.references;
    }
    count(1, add_bytes(size.per_node(), kAttributeListBytes + size.references * kKeyLookupBytes));
    return size;
  }

  // A number for the key's text up to its first zero byte, the same for keys
  // with the same text, and that text's length. A long key string is read
  // once, however many attributes share it; a short one costs no more to read
  // again than to look up.
  std::pair<uint32_t, size_t> key_of(const flatbuffers::String& key) {
    if (key.size() <= kShortKeyLength) return key_of_text(key);
    const auto [known, first] = long_keys_.try_emplace(&key);
    if (first) known->second = key_of_text(key);
    return known->second;
  }

  std::pair<uint32_t, size_t> key_of_text(const flatbuffers::String& key) {
    const std::string_view text(key.c_str(), strnlen(key.c_str(), key.size()));
    const auto id = key_ids_.try_emplace(text, static_cast<uint32_t>(key_ids_.size())).first;
    return {id->second, text.size()};
  }

  size_t tensors_before_;
  size_t tensor_total_ = 0;
  uint64_t build_bytes_ = 0;
  std::unordered_map<const zorvel_fbs::Tensor*, uint64_t> tensor_bytes_;
  std::unordered_map<const zorvel_fbs::Node*, uint64_t> node_bytes_;
  std::unordered_map<const AttributeVector*, AttributeListSize> attribute_lists_;
  std::unordered_map<const flatbuffers::String*, std::pair<uint32_t, size_t>> long_keys_;
  std::unordered_map<std::string_view, uint32_t> key_ids_;
};

std::string describe_bytes(uint64_t bytes) {
  if (bytes == kCountCeiling) return "at least " + std::to_string(bytes);
  return std::to_string(bytes);
}

}  // namespace

ModelCheck check_model(const std::vector<uint8_t>& buffer, size_t tensors_before, uint64_t memory_limit) {
  ModelCheck result;
  if (buffer.empty()) {
    result.fault = "the file yields no bytes";
    return result;
  }
  if (buffer.size() >= FLATBUFFERS_MAX_BUFFER_SIZE) {
    result.fault = "the file holds " + std::to_string(FLATBUFFERS_MAX_BUFFER_SIZE) +
                   " bytes or more, beyond what a FlatBuffers buffer can address";
    return result;
  }
  if (!verify_model_buffer(buffer)) {
    result.fault = "it is not a well-formed FlatBuffers buffer of the model schema";
    return result;
  }
  try {
    ModelChecker checker(tensors_before);
    checker.check(*zorvel_fbs::GetGraph(buffer.data()));
    result.build_bytes = checker.build_bytes();
  } catch (const ModelFault& fault) {
    result.fault = fault.message;
    return result;
  }
  if (result.build_bytes > memory_limit) {
    result.fault = "the graph would need " + describe_bytes(result.build_bytes) + " bytes, more than the " +
                   std::to_string(memory_limit) + " bytes that this process can have";
  }
  return result;
}
