/*
 * Configures a Constant node: it expects no inputs and only logs at INFO when some are given. It
 * takes its output from the "value" attribute.
 */
#include "operator/constant.h"

#include "graph/register.h"
#include "utils/log.h"

Constant::Constant(Op type) : OperatorNode(type) {}

void Constant::set_input_tensors(TensorList& tensors) {
  if (!tensors.empty()) LOG(INFO) << "Constant should not have input tensors.";
}

void Constant::set_attributes(AttributeMap& attrs) {
  params_->value = attribute(attrs, "value");
}

REGISTER_OP(CONSTANT, Constant)
