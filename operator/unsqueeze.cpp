/*
 * Fills an Unsqueeze node's record with input position 0 and the "axes" attribute list.
 */
#include "operator/unsqueeze.h"

#include "graph/register.h"

Unsqueeze::Unsqueeze(Op type) : OperatorNode(type) {}

void Unsqueeze::set_input_tensors(TensorList& tensors) {
  params_->input1 = tensor_at(tensors, 0);
}

void Unsqueeze::set_attributes(AttributeMap& attrs) {
  // A missing key gives empty axes.
  params_->axes = attribute(attrs, "axes");
}

REGISTER_OP(UNSQUEEZE, Unsqueeze)
