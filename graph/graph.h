#pragma once

#include <memory>
#include <vector>

#include "graph/node.h"
#include "graph/tensor.h"

// The tensors and operator nodes of one model. Tensors are named by their
// index in the tensor list everywhere; lists only grow.
class Graph {
 public:
  Graph() = default;

  // Appends the node and hands it the tensors at the given indices, then the
  // attributes. Throws std::invalid_argument for an empty node and
  // std::out_of_range for an index outside the tensor list; nothing is
  // appended or wired then.
  void add_node(const std::shared_ptr<Node>& node, const std::vector<int>& inputs,
                const std::vector<int>& outputs, AttributeMap& attrs);
  const std::vector<std::shared_ptr<Node>>& get_nodes() const { return nodes_; }

  // Appends a tensor of the given shape; copies element count x 4 bytes from
  // data when it is not null. A shape that set_shape refuses adds nothing.
  void add_tensor(const std::vector<int>& shape, const void* data);
  const std::vector<std::shared_ptr<Tensor>>& get_tensors() const { return tensors_; }

  void set_inputs(const std::vector<int>& inputs) { inputs_ = inputs; }
  const std::vector<int>& get_inputs() const { return inputs_; }
  void set_outputs(const std::vector<int>& outputs) { outputs_ = outputs; }
  const std::vector<int>& get_outputs() const { return outputs_; }

 private:
  TensorList pick_tensors(const std::vector<int>& indices) const;

  std::vector<std::shared_ptr<Node>> nodes_;
  std::vector<std::shared_ptr<Tensor>> tensors_;
  std::vector<int> inputs_;
  std::vector<int> outputs_;
};

// The tensors of `tensors` at `indices`, in order. Throws std::out_of_range,
// naming `what`, for an index outside the list.
TensorList tensors_at(const std::vector<std::shared_ptr<Tensor>>& tensors,
                      const std::vector<int>& indices, const char* what);
