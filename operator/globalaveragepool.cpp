/*
 * Fills a Globalaveragepool node's record with input position 0; it reads no attributes.
 */
#include "operator/globalaveragepool.h"

#include "graph/register.h"
#include "utils/log.h"

Globalaveragepool::Globalaveragepool(Op type) : OperatorNode(type) {}

void Globalaveragepool::set_input_tensors(TensorList& tensors) {
  params_->input1 = tensor_at(tensors, 0);
}

void Globalaveragepool::set_attributes(AttributeMap& attrs) {
  // Attributes are only logged, not refused, and leave the record unchanged.
  if (!attrs.empty()) LOG(INFO) << "Globalaveragepool should not have attributes.";
}

REGISTER_OP(GLOBALAVERAGEPOOL, Globalaveragepool)
