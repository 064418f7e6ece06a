/*
 * Fills a Gemm node's record from input positions 0 to 2 and its alpha, beta and transB lists.
 */
#include "operator/gemm.h"

#include "graph/register.h"

Gemm::Gemm(Op type) : OperatorNode(type) {}

void Gemm::set_input_tensors(TensorList& tensors) {
  params_->input1 = tensor_at(tensors, 0);
  params_->input2 = tensor_at(tensors, 1);
  // With only two tensors, input3 is left empty.
  params_->input3 = tensor_at(tensors, 2);
}

void Gemm::set_attributes(AttributeMap& attrs) {
  params_->alpha = attribute(attrs, "alpha");
  params_->beta = attribute(attrs, "beta");
  params_->transB = attribute(attrs, "transB");
}

REGISTER_OP(GEMM, Gemm)
