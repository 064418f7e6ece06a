/*
 * Configures a Conv node: it keeps three tensors and reads the dilations, group, kernel_shape,
 * pads and strides attributes by name.
 */
#include "operator/conv.h"

#include "graph/register.h"

Conv::Conv(Op type) : OperatorNode(type) {}

// Reads the tensors at positions 0, 1 and 2; both model builders pass them as input, weights and
// bias.
void Conv::set_input_tensors(TensorList& tensors) {
  params_->input1 = tensor_at(tensors, 0);
  params_->input2 = tensor_at(tensors, 1);
  params_->input3 = tensor_at(tensors, 2);
}

void Conv::set_attributes(AttributeMap& attrs) {
  params_->dilations = attribute(attrs, "dilations");
  params_->group = attribute(attrs, "group");
  params_->kernel_shape = attribute(attrs, "kernel_shape");
  params_->pads = attribute(attrs, "pads");
  params_->strides = attribute(attrs, "strides");
}

REGISTER_OP(CONV, Conv)
