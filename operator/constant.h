/*
 * Declares Constant, an OperatorNode over ConstantParams, filled from a node's tensors and
 * attributes.
 */
#pragma once

#include "graph/param.h"
#include "operator/operator_node.h"

class Constant : public OperatorNode<ConstantParams> {
 public:
  explicit Constant(Op type);
  void set_input_tensors(TensorList& tensors) override;
  void set_attributes(AttributeMap& attrs) override;
};
