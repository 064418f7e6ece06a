#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graph/kernel.h"
#include "graph/tensor.h"
#include "graph/type.h"

// Attribute name -> the model's list of ints, kept in ascending name order.
using AttributeMap = std::map<std::string, std::vector<int>>;
using TensorList = std::vector<std::shared_ptr<Tensor>>;

// One operator of a graph. A node fills its parameter record from the tensors
// and attributes it is handed and gives that record to every kernel created
// for it.
class Node {
 public:
  explicit Node(Op type);
  virtual ~Node() = default;
  virtual void set_input_tensors(TensorList& tensors) = 0;
  virtual void set_output_tensors(TensorList& tensors) = 0;
  virtual void set_attributes(AttributeMap& attrs) = 0;
  virtual void init_kernel(std::shared_ptr<Kernel> kernel) = 0;

  // A new kernel of this node's operator type, bound to this node's record.
  // Throws std::runtime_error when no kernel is registered for the type.
  std::shared_ptr<Kernel> create_kernel();

 private:
  Op op_type_;
};
