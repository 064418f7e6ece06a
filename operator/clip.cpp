/*
 * Configures a Clip node: it keeps one input tensor and reads its bounds from the "max" and "min"
 * attributes.
 */
#include "operator/clip.h"

#include "graph/register.h"

Clip::Clip(Op type) : OperatorNode(type) {}

void Clip::set_input_tensors(TensorList& tensors) {
  params_->input1 = tensor_at(tensors, 0);
}

void Clip::set_attributes(AttributeMap& attrs) {
  params_->max = attribute(attrs, "max");
  params_->min = attribute(attrs, "min");
}

REGISTER_OP(CLIP, Clip)
