#pragma once

#include <memory>
#include <vector>

#include "graph/tensor.h"

// Parameter records: filled by a node, read by its kernel at every run.
// Plain structures without virtual operations: a record is always released
// through its own type. Every attribute is the model's list of 32-bit ints.
struct Params {
  std::shared_ptr<Tensor> output;
};

struct AddParams : Params {
  std::shared_ptr<Tensor> input1;
  std::shared_ptr<Tensor> input2;
};

struct ConvParams : Params {
  std::shared_ptr<Tensor> input1;
  std::shared_ptr<Tensor> input2;
  std::shared_ptr<Tensor> input3;
  std::vector<int> dilations;
  std::vector<int> group;
  std::vector<int> kernel_shape;
  std::vector<int> pads;
  std::vector<int> strides;
};

struct ClipParams : Params {
  std::shared_ptr<Tensor> input1;
  std::vector<int> max;
  std::vector<int> min;
};

struct ShapeParams : Params {
  std::shared_ptr<Tensor> input1;
};

struct GatherParams : Params {
  std::shared_ptr<Tensor> input1;
  std::shared_ptr<Tensor> input2;
  std::vector<int> axis;
};

struct UnsqueezeParams : Params {
  std::shared_ptr<Tensor> input1;
  std::vector<int> axes;
};

struct ConcatParams : Params {
  std::vector<std::shared_ptr<Tensor>> inputs;
  std::vector<int> axis;
};

struct GlobalaveragepoolParams : Params {
  std::shared_ptr<Tensor> input1;
};

struct ReshapeParams : Params {
  std::shared_ptr<Tensor> input1;
  std::shared_ptr<Tensor> input2;
};

struct GemmParams : Params {
  std::shared_ptr<Tensor> input1;
  std::shared_ptr<Tensor> input2;
  std::shared_ptr<Tensor> input3;
  std::vector<int> alpha;
  std::vector<int> beta;
  std::vector<int> transB;
};

struct ConstantParams : Params {
  std::vector<int> value;
};
