#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/node.h"

// The tensor at `position`, or an empty pointer when the list is shorter: a
// node never reads past what it was handed, and the kernel refuses to run
// without the tensor.
inline std::shared_ptr<Tensor> tensor_at(const TensorList& tensors, size_t position) {
  return position < tensors.size() ? tensors[position] : nullptr;
}

// A copy of attrs[key]; a missing key leaves an empty list behind in attrs.
inline std::vector<int> attribute(AttributeMap& attrs, const std::string& key) {
  return attrs[key];
}

// What every node class shares: it owns one record of type P, created empty
// with the node and released through P, takes output position 0 as the
// record's output, and hands the record to each kernel created for it.
// Subclasses take their inputs and attributes.
template <typename P>
class OperatorNode : public Node {
 public:
  explicit OperatorNode(Op type) : Node(type), params_(new P()) {}
  ~OperatorNode() override { delete params_; }
  OperatorNode(const OperatorNode&) = delete;
  OperatorNode& operator=(const OperatorNode&) = delete;

  // An empty list leaves the record without output.
  void set_output_tensors(TensorList& tensors) override { params_->output = tensor_at(tensors, 0); }

  // Throws std::invalid_argument for an empty kernel.
  void init_kernel(std::shared_ptr<Kernel> kernel) override {
    if (!kernel) throw std::invalid_argument("Node::init_kernel: the kernel is empty");
    kernel->set_params(params_);
  }

  P* get_params() const { return params_; }

 protected:
  P* const params_;
};
