/*
 * Configures a Concat node: it keeps the whole tensor list as inputs, so any count works, and
 * reads "axis".
 */
#include "operator/concat.h"

#include "graph/register.h"

Concat::Concat(Op type) : OperatorNode(type) {}

void Concat::set_input_tensors(TensorList& tensors) {
  params_->inputs = tensors;
}

void Concat::set_attributes(AttributeMap& attrs) {
  params_->axis = attribute(attrs, "axis");
}

REGISTER_OP(CONCAT, Concat)
