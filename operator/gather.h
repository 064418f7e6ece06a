/*
 * Declares the Gather node, whose GatherParams record OperatorNode owns and hands to its kernel.
 */
#pragma once

#include "graph/param.h"
#include "operator/operator_node.h"

class Gather : public OperatorNode<GatherParams> {
 public:
  explicit Gather(Op type);
  void set_input_tensors(TensorList& tensors) override;
  void set_attributes(AttributeMap& attrs) override;
};
