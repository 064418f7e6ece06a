#include "parser/model_check.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

#include "graph/element_count.h"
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

// Checks every table and attribute list once, however many references lead
// to it: what a check finds depends on the table alone (the tensor count is
// fixed for the whole file), so the work stays linear in the file's size plus
// the graph's own lists, whatever the file shares.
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

    for (uint32_t i = 0; i < model.tensors()->size(); ++i) {
      const zorvel_fbs::Tensor* tensor = model.tensors()->Get(i);
      if (checked_tensors_.insert(tensor).second) check_tensor(*tensor, i);
    }
    for (uint32_t i = 0; i < model.nodes()->size(); ++i) {
      const zorvel_fbs::Node* node = model.nodes()->Get(i);
      if (checked_nodes_.insert(node).second) check_node(*node, i);
    }
  }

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

  // The count as Tensor::set_shape takes it.
  void check_tensor(const zorvel_fbs::Tensor& tensor, uint32_t position) {
    const std::string name = "tensor " + std::to_string(position);
    require_field(tensor.shape(), name, "shape");
    const IntVector& shape = *tensor.shape();
    const ElementCount elements = count_elements(shape);
    if (elements.fault == ElementCount::NEGATIVE_DIMENSION) {
      refuse(name + ": dimension " + std::to_string(elements.dimension) + " is negative (" +
             std::to_string(shape.Get(static_cast<uint32_t>(elements.dimension))) + ")");
    }
    if (elements.fault == ElementCount::BEYOND_INT32) refuse(name + ": its element count leaves the 32-bit range");
    if (tensor.data() != nullptr) {
      const size_t needed = static_cast<size_t>(elements.count) * sizeof(float);
      if (tensor.data()->size() < needed) {
        refuse(name + ": its data holds " + std::to_string(tensor.data()->size()) + " bytes, fewer than the " +
               std::to_string(needed) + " that its " + std::to_string(elements.count) + " elements take");
      }
    }
  }

  void check_node(const zorvel_fbs::Node& node, uint32_t position) {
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

    if (!checked_attribute_lists_.insert(node.attributes()).second) return;
    const auto& attributes = *node.attributes();
    for (uint32_t i = 0; i < attributes.size(); ++i) {
      const zorvel_fbs::Attribute& attribute = *attributes.Get(i);
      const std::string attribute_name = name + ", attribute " + std::to_string(i);
      require_field(attribute.key(), attribute_name, "key");
      require_field(attribute.value(), attribute_name, "value");
    }
  }

  size_t tensors_before_;
  size_t tensor_total_ = 0;
  std::unordered_set<const zorvel_fbs::Tensor*> checked_tensors_;
  std::unordered_set<const zorvel_fbs::Node*> checked_nodes_;
  std::unordered_set<const AttributeVector*> checked_attribute_lists_;
};

}  // namespace

std::string find_model_fault(const std::vector<uint8_t>& buffer, size_t tensors_before) {
  if (buffer.empty()) return "the file yields no bytes";
  if (buffer.size() >= FLATBUFFERS_MAX_BUFFER_SIZE) {
    return "the file holds " + std::to_string(FLATBUFFERS_MAX_BUFFER_SIZE) +
           " bytes or more, beyond what a FlatBuffers buffer can address";
  }
  if (!verify_model_buffer(buffer)) return "it is not a well-formed FlatBuffers buffer of the model schema";
  try {
    ModelChecker(tensors_before).check(*zorvel_fbs::GetGraph(buffer.data()));
  } catch (const ModelFault& fault) {
    return fault.message;
  }
  return "";
}
