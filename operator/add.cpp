/*
 * Configures an Add node: it keeps the first two tensors as params_ input1 and input2, and it
 * takes no attributes, only logging at INFO when some are given.
 */
#include "operator/add.h"

#include "graph/register.h"
#include "utils/log.h"

Add::Add(Op type) : OperatorNode(type) {}

void Add::set_input_tensors(TensorList& tensors) {
  params_->input1 = tensor_at(tensors, 0);
  params_->input2 = tensor_at(tensors, 1);
}

void Add::set_attributes(AttributeMap& attrs) {
  if (!attrs.empty()) LOG(INFO) << "Add should not have attributes.";
}

REGISTER_OP(ADD, Add)
