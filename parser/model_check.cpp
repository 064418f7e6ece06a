#include "parser/model_check.h"

#include <cstdint>
#include <string>
#include <utility>

#include "graph/element_count.h"
#include "parser/zorvel_generated.h"

namespace {

// The first fault found; carries its message out of the nested walk.
struct ModelFault {
  std::string message;
};

[[noreturn]] void refuse(std::string message) { throw ModelFault{std::move(message)}; }

using IntVector = flatbuffers::Vector<int32_t>;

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

// In a file whose parts are all distinct, every table visited owns at least 8
// bytes (itself and the offset that leads to it), every int 4 and every key or
// data byte 1, so walking and copying it costs at most its size. A file may
// share tables and vectors, and a walk follows every reference, so a small
// file could otherwise stand for an unbounded graph: the walk is allowed this
// many times the file's size, and the verifier as many tables.
constexpr size_t kSharingAllowance = 4;
constexpr size_t kTableCost = 8;

class ModelChecker {
 public:
  ModelChecker(size_t buffer_size, size_t tensors_before)
      : budget_left_(kSharingAllowance * buffer_size), tensors_before_(tensors_before) {}

  void check(const zorvel_fbs::Graph& model) {
    charge(kTableCost);
    require_field(model.nodes(), "the graph", "nodes");
    require_field(model.tensors(), "the graph", "tensors");
    require_field(model.inputs(), "the graph", "inputs");
    require_field(model.outputs(), "the graph", "outputs");
    tensor_total_ = tensors_before_ + model.tensors()->size();

    check_indices(*model.inputs(), [] { return std::string("the graph's inputs"); });
    check_indices(*model.outputs(), [] { return std::string("the graph's outputs"); });

    charge(kTableCost * model.tensors()->size());
    for (uint32_t i = 0; i < model.tensors()->size(); ++i) check_tensor(*model.tensors()->Get(i), i);

    charge(kTableCost * model.nodes()->size());
    for (uint32_t i = 0; i < model.nodes()->size(); ++i) check_node(*model.nodes()->Get(i), i);
  }

 private:
  void charge(size_t bytes) {
    if (bytes > budget_left_) {
      refuse("its tables and vectors are shared so often that reading them would cost more than " +
             std::to_string(kSharingAllowance) + " times the file's size");
    }
    budget_left_ -= bytes;
  }

  template <typename Field>
  static void require_field(const Field* field, const std::string& owner, const char* name) {
    if (field == nullptr) refuse(owner + " has no '" + name + "' field");
  }

  template <typename DescribeList>
  void check_indices(const IntVector& indices, DescribeList describe_list) {
    charge(sizeof(int32_t) * indices.size());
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
    charge(sizeof(int32_t) * shape.size());
    const ElementCount elements = count_elements(shape);
    if (elements.fault == ElementCount::NEGATIVE_DIMENSION) {
      refuse(name + ": dimension " + std::to_string(elements.dimension) + " is negative (" +
             std::to_string(shape.Get(static_cast<uint32_t>(elements.dimension))) + ")");
    }
    if (elements.fault == ElementCount::BEYOND_INT32) refuse(name + ": its element count leaves the 32-bit range");
    const int64_t count = elements.count;
    if (tensor.data() != nullptr) {
      const size_t needed = static_cast<size_t>(count) * sizeof(float);
      if (tensor.data()->size() < needed) {
        refuse(name + ": its data holds " + std::to_string(tensor.data()->size()) + " bytes, fewer than the " +
               std::to_string(needed) + " that its " + std::to_string(count) + " elements take");
      }
      charge(needed);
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

    const auto& attributes = *node.attributes();
    charge(kTableCost * attributes.size());
    for (uint32_t i = 0; i < attributes.size(); ++i) {
      const zorvel_fbs::Attribute& attribute = *attributes.Get(i);
      const std::string attribute_name = name + ", attribute " + std::to_string(i);
      require_field(attribute.key(), attribute_name, "key");
      require_field(attribute.value(), attribute_name, "value");
      const size_t key_bytes = std::char_traits<char>::length(attribute.key()->c_str());
      charge(key_bytes + sizeof(int32_t) * attribute.value()->size());
    }
  }

  size_t budget_left_;
  size_t tensors_before_;
  size_t tensor_total_ = 0;
};

}  // namespace

std::string find_model_fault(const std::vector<uint8_t>& buffer, size_t tensors_before) {
  if (buffer.empty()) return "the file yields no bytes";
  if (buffer.size() >= FLATBUFFERS_MAX_BUFFER_SIZE) {
    return "the file holds " + std::to_string(FLATBUFFERS_MAX_BUFFER_SIZE) +
           " bytes or more, beyond what a FlatBuffers buffer can address";
  }
  // The schema nests three tables deep, far below the default depth limit.
  // The default of a million tables would refuse large legal models; a count
  // tied to the size admits every file whose tables are distinct.
  flatbuffers::Verifier::Options options;
  options.max_tables = static_cast<flatbuffers::uoffset_t>(kSharingAllowance * buffer.size() / kTableCost + 1);
  flatbuffers::Verifier verifier(buffer.data(), buffer.size(), options);
  if (!zorvel_fbs::VerifyGraphBuffer(verifier)) {
    return "it is not a well-formed FlatBuffers buffer of the model schema";
  }
  try {
    ModelChecker(buffer.size(), tensors_before).check(*zorvel_fbs::GetGraph(buffer.data()));
  } catch (const ModelFault& fault) {
    return fault.message;
  }
  return "";
}
