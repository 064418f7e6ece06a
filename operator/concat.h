/*
 * Declares Concat, an OperatorNode over ConcatParams whose overrides fill those params from a
 * node.
 */
#pragma once

#include "graph/param.h"
#include "operator/operator_node.h"

class Concat : public OperatorNode<ConcatParams> {
 public:
  explicit Concat(Op type);
  void set_input_tensors(TensorList& tensors) override;
  void set_attributes(AttributeMap& attrs) override;
};
