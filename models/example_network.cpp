/*
 * Builds the fixed example model as a ModelDescription: a table of 21 tensors addressed by the
 * enum positions in example_network, then nodes that name those positions as their inputs and
 * single output. The helpers in the anonymous namespace make a computed tensor (shape only), a
 * constant tensor (shape and data), a one-output node and the conv attribute list. The weights
 * come from a deterministic formula, so every call returns the same model.
 */
#include "models/example_network.h"

#include <vector>

#include "graph/type.h"

namespace zorvel_models {

namespace {

using zorvel_models::ModelDescription;
using zorvel_models::NodeDescription;
using zorvel_models::TensorDescription;

// Weights in sixteenths between -0.5 and 0.5: every sum the network forms is
// exact in float32, whatever the order of the additions.
std::vector<float> weights(int count, int seed) {
  std::vector<float> values;
  // (i * 7 + seed) % 17 - 8 lies in -8..8, so values run from -0.5 to 0.5; for weights(4, 5), i =
  // 0 gives 5 - 8 = -3, that is -0.1875, and i = 1 gives 12 - 8 = 4, that is 0.25.
  for (int i = 0; i < count; ++i) values.push_back(static_cast<float>((i * 7 + seed) % 17 - 8) / 16.0f);
  return values;
}

TensorDescription computed(std::vector<int> shape) { return TensorDescription{std::move(shape), std::nullopt}; }
TensorDescription constant(std::vector<int> shape, std::vector<float> data) {
  return TensorDescription{std::move(shape), std::move(data)};
}

NodeDescription node(Op type, std::vector<int> inputs, int output,
              std::vector<zorvel_models::AttributeDescription> attributes = {}) {
  return NodeDescription{static_cast<int>(type), std::move(attributes), std::move(inputs), {output}};
}

// Stride and dilation stay 1, so kernel 3 with pad 1 keeps a 4x4 input at 4x4, since (4 + 2 - 3) /
// 1 + 1 = 4; kernel 1 with pad 0 keeps it too.
std::vector<zorvel_models::AttributeDescription> conv_attributes(int kernel, int pad) {
  return {{"dilations", {1, 1}}, {"group", {1}}, {"kernel_shape", {kernel, kernel}},
          {"pads", {pad, pad, pad, pad}}, {"strides", {1, 1}}};
}

const std::vector<zorvel_models::AttributeDescription> kClipToSix = {{"max", {6}}, {"min", {0}}};

}  // namespace

zorvel_models::ModelDescription example_network() {
  // Each name is its tensor's index in the table below, so that list must keep exactly this order:
  // X is 0 and Y is 20.
  enum : int {
    X, W1, B1, C1, R1, W2, B2, C2, R2, SUM, POOLED, SHAPE_OF, INDEX, BATCH, BATCH_1D, MINUS_ONE,
    TARGET, FLAT, WG, BG, Y
  };
  ModelDescription model;
  model.tensors = {
      computed({1, 2, 4, 4}),                  // X
      constant({4, 2, 3, 3}, weights(72, 3)),  // W1
      constant({4}, weights(4, 5)),            // B1
      computed({1, 4, 4, 4}),                  // C1
      computed({1, 4, 4, 4}),                  // R1
      constant({4, 4, 1, 1}, weights(16, 11)), // W2
      constant({4}, weights(4, 2)),            // B2
      computed({1, 4, 4, 4}),                  // C2
      computed({1, 4, 4, 4}),                  // R2
      computed({1, 4, 4, 4}),                  // SUM
      computed({1, 4, 1, 1}),                  // POOLED
      computed({4}),                           // SHAPE_OF
      constant({}, {0.0f}),                    // INDEX
      computed({}),                            // BATCH
      computed({1}),                           // BATCH_1D
      computed({1}),                           // MINUS_ONE
      computed({2}),                           // TARGET
      computed({1, 4}),                        // FLAT
      constant({3, 4}, weights(12, 7)),        // WG
      constant({3}, weights(3, 1)),            // BG
      computed({1, 3}),                        // Y
  };
  // Each node reads only the input, constants or a tensor written by an earlier node. The gather
  // takes entry 0 of POOLED's shape, which is the batch 1, and the concat with -1 gives the
  // reshape target [1, -1], so FLAT is [1, 4]. The gemm with transB multiplies it by WG
  // transposed, [4, 3], and adds BG, giving [1, 3].
  model.nodes = {
      node(CONV, {X, W1, B1}, C1, conv_attributes(3, 1)),
      node(CLIP, {C1}, R1, kClipToSix),
      node(CONV, {R1, W2, B2}, C2, conv_attributes(1, 0)),
      node(CLIP, {C2}, R2, kClipToSix),
      node(ADD, {R1, R2}, SUM),
      node(GLOBALAVERAGEPOOL, {SUM}, POOLED),
      node(SHAPE, {POOLED}, SHAPE_OF),
      node(GATHER, {SHAPE_OF, INDEX}, BATCH, {{"axis", {0}}}),
      node(UNSQUEEZE, {BATCH}, BATCH_1D, {{"axes", {0}}}),
      node(CONSTANT, {}, MINUS_ONE, {{"value", {-1}}}),
      node(CONCAT, {BATCH_1D, MINUS_ONE}, TARGET, {{"axis", {0}}}),
      node(RESHAPE, {POOLED, TARGET}, FLAT),
      node(GEMM, {FLAT, WG, BG}, Y, {{"alpha", {1}}, {"beta", {1}}, {"transB", {1}}}),
  };
  model.inputs = {X};
  model.outputs = {Y};
  return model;
}

}  // namespace zorvel_models
