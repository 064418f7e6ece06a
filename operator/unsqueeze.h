/*
 * Declares the Unsqueeze node, whose UnsqueezeParams record OperatorNode owns and hands to its
 * kernel.
 */
#pragma once

#include "graph/param.h"
#include "operator/operator_node.h"

class Unsqueeze : public OperatorNode<UnsqueezeParams> {
 public:
  explicit Unsqueeze(Op type);
  void set_input_tensors(TensorList& tensors) override;
  void set_attributes(AttributeMap& attrs) override;
};
