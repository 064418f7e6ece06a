/*
 * Fills a Gather node's record: input positions 0 and 1 as input1 and input2, the "axis" list as
 * axis.
 */
#include "operator/gather.h"

#include "graph/register.h"

Gather::Gather(Op type) : OperatorNode(type) {}

void Gather::set_input_tensors(TensorList& tensors) {
  params_->input1 = tensor_at(tensors, 0);
  params_->input2 = tensor_at(tensors, 1);
}

void Gather::set_attributes(AttributeMap& attrs) {
  params_->axis = attribute(attrs, "axis");
}

REGISTER_OP(GATHER, Gather)
