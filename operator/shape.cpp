/*
 * Fills a Shape node's record with input position 0 and reads no attributes.
 */
#include "operator/shape.h"

#include "graph/register.h"
#include "utils/log.h"

Shape::Shape(Op type) : OperatorNode(type) {}

void Shape::set_input_tensors(TensorList& tensors) {
  params_->input1 = tensor_at(tensors, 0);
}

void Shape::set_attributes(AttributeMap& attrs) {
  // Only logs when attributes are given.
  if (!attrs.empty()) LOG(INFO) << "Shape should not have attributes.";
}

REGISTER_OP(SHAPE, Shape)
