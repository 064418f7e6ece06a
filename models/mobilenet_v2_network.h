#pragma once

#include <vector>

#include "models/model_writer.h"

namespace zorvel_models {

// Kinds of node that the whole-network benchmark reports apart.
enum class NodeClass { FIRST_CONV, POINTWISE, DEPTHWISE, CLIP, ADD, GEMM, OTHER };
constexpr int kNodeClassCount = 7;
const char* node_class_name(NodeClass node_class);

struct NetworkSize {
  int input_size = 224;   // the image's height and width
  int width_divisor = 1;  // every channel count divided by this (see mobilenet_v2_convs)
  int classes = 1000;     // the classifier's outputs
};

// A MobileNetV2-shaped model: the 52 convolutions of mobilenet_v2_convs, each
// followed by a clip to [0, 6] except the linear projections, a residual add
// where a stride-1 block keeps its channel count, a global average pool, the
// flatten chain (shape, gather, unsqueeze, concat with a constant -1,
// reshape) and a gemm (transB 1) to `classes` outputs. Weights and biases are
// uniform random values from `seed`. Tensor 0 is the input image
// [1, 3, size, size]; the one output is [1, classes].
struct MobileNetV2Model {
  zorvel_models::ModelDescription description;
  std::vector<NodeClass> node_classes;  // one per node, in node order
};
MobileNetV2Model mobilenet_v2_model(const NetworkSize& size, unsigned seed);

}  // namespace zorvel_models
