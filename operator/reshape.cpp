/*
 * Fills a Reshape node's record from input positions 0 and 1; attributes are not read.
 */
#include "operator/reshape.h"

#include "graph/register.h"
#include "utils/log.h"

Reshape::Reshape(Op type) : OperatorNode(type) {}

void Reshape::set_input_tensors(TensorList& tensors) {
  params_->input1 = tensor_at(tensors, 0);
  params_->input2 = tensor_at(tensors, 1);
}

void Reshape::set_attributes(AttributeMap& attrs) {
  // Attributes only produce a log line; the load goes on.
  if (!attrs.empty()) LOG(INFO) << "Reshape should not have attributes.";
}

REGISTER_OP(RESHAPE, Reshape)
