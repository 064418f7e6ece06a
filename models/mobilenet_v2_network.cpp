/*
 * Builds a random-weight MobileNetV2-shaped ModelDescription from the layer list of
 * mobilenet_v2_convs, with a class tag for each node. NetworkBuilder owns the growing model and
 * one seeded generator, and each new tensor takes the next index in the table. Each node call
 * first adds its output tensor, then the node and its class, so nodes and node_classes keep the
 * same length. mobilenet_v2_model walks the layers, adding clips and residual adds, then appends
 * the classifier head and moves the model out with take().
 */
#include "models/mobilenet_v2_network.h"

#include <cmath>
#include <random>
#include <string>
#include <utility>

#include "models/mobilenet_v2_layers.h"
#include "graph/type.h"

namespace zorvel_models {

using zorvel_models::AttributeDescription;
using zorvel_models::NodeDescription;
using zorvel_models::TensorDescription;

const char* node_class_name(NodeClass node_class) {
  switch (node_class) {
    case NodeClass::FIRST_CONV:
      return "first conv";
    case NodeClass::POINTWISE:
      return "1x1 conv";
    case NodeClass::DEPTHWISE:
      return "depthwise";
    case NodeClass::CLIP:
      return "clip";
    case NodeClass::ADD:
      return "add";
    case NodeClass::GEMM:
      return "gemm";
    case NodeClass::OTHER:
      break;
  }
  // Reached for OTHER and for any value outside the enumerators.
  return "other";
}

namespace {

class NetworkBuilder {
 public:
  explicit NetworkBuilder(unsigned seed) : rng_(seed) {}

  int computed(std::vector<int> shape) { return add_tensor({std::move(shape), std::nullopt}); }

  // He-style uniform weights keep the clipped activations away from 0 and 6.
  int weights(std::vector<int> shape, int fan_in) {
    size_t count = 1;
    for (int d : shape) count *= static_cast<size_t>(d);
    // The bound is sqrt(6 / fan_in): the stem's fan_in of 3 * 3 * 3 = 27 gives about 0.47, and a
    // depthwise fan_in of 9 gives about 0.82.
    const float bound = std::sqrt(6.0f / static_cast<float>(fan_in));
    return add_tensor({std::move(shape), uniform(count, bound)});
  }

  int constant(std::vector<int> shape, std::vector<float> values) { return add_tensor({std::move(shape), std::move(values)}); }

  int node(NodeClass node_class, Op op, std::vector<int> inputs, std::vector<int> out_shape,
           std::vector<AttributeDescription> attributes = {}) {
    const int output = computed(std::move(out_shape));
    model_.description.nodes.push_back(
        NodeDescription{static_cast<int>(op), std::move(attributes), std::move(inputs), {output}});
    model_.node_classes.push_back(node_class);
    return output;
  }

  // Draws from the one shared generator, so the values depend on the seed and on the order of
  // every weights and uniform call; reordering those calls changes every later value.
  std::vector<float> uniform(size_t count, float bound) {
    std::uniform_real_distribution<float> value(-bound, bound);
    std::vector<float> values(count);
    for (float& x : values) x = value(rng_);
    return values;
  }

  // Call this once, at the end, because it leaves model_ moved-from.
  MobileNetV2Model take() { return std::move(model_); }

 private:
  int add_tensor(TensorDescription tensor) {
    model_.description.tensors.push_back(std::move(tensor));
    return static_cast<int>(model_.description.tensors.size()) - 1;
  }

  std::mt19937 rng_;
  MobileNetV2Model model_;
};

NodeClass conv_class(const ConvLayer& layer, bool first) {
  // The stem counts as the first conv whatever its group is.
  if (first) return NodeClass::FIRST_CONV;
  return layer.group > 1 ? NodeClass::DEPTHWISE : NodeClass::POINTWISE;
}

std::vector<AttributeDescription> conv_attributes(const ConvLayer& layer) {
  const int k = layer.kernel, p = layer.pad, s = layer.stride;
  return {{"dilations", {1, 1}}, {"group", {layer.group}}, {"kernel_shape", {k, k}}, {"pads", {p, p, p, p}},
          {"strides", {s, s}}};
}

}  // namespace

MobileNetV2Model mobilenet_v2_model(const NetworkSize& size, unsigned seed) {
  NetworkBuilder net(seed);
  const std::vector<ConvLayer> layers = mobilenet_v2_convs(size.input_size, size.width_divisor);
  // Added first, so it is tensor 0, which the inputs list at the end relies on.
  int x = net.computed({1, 3, size.input_size, size.input_size});

  // A block starts after the stem and after each projection; it ends with a
  // linear projection (a 1x1 right after a depthwise), which adds the block's
  // input back when the depthwise kept the size and the channels are equal.
  int block_input = x;
  int block_channels = 0;
  bool block_stride_one = true;
  bool starts_block = false;
  for (size_t i = 0; i < layers.size(); ++i) {
    const ConvLayer& layer = layers[i];
    // The first layer after a block boundary records the tensor and the channel count that the
    // block may add back.
    if (starts_block) {
      block_input = x;
      block_channels = layer.in_channels;
    }
    // A 1x1 right after a depthwise is a projection. The final 1x1 follows a projection rather
    // than a depthwise, so it is not one and gets a clip.
    const bool projection = i > 0 && layer.kernel == 1 && layers[i - 1].group > 1;
    if (layer.group > 1) block_stride_one = layer.stride == 1;
    const int fan_in = layer.in_channels / layer.group * layer.kernel * layer.kernel;
    const int w = net.weights({layer.out_channels, layer.in_channels / layer.group, layer.kernel, layer.kernel}, fan_in);
    const int b = net.constant({layer.out_channels}, net.uniform(static_cast<size_t>(layer.out_channels), 0.1f));
    const std::vector<int> out_shape{1, layer.out_channels, layer.out_size(), layer.out_size()};
    x = net.node(conv_class(layer, i == 0), CONV, {x, w, b}, out_shape, conv_attributes(layer));
    if (projection) {
      // The second block of stage {6, 24, 2, 2} has stride 1 and 24 channels in and out, so it
      // adds its input back. The first block strides 2 from 16 channels, so it does not.
      if (block_stride_one && block_channels == layer.out_channels) {
        x = net.node(NodeClass::ADD, ADD, {block_input, x}, out_shape);
      }
    } else {
      x = net.node(NodeClass::CLIP, CLIP, {x}, out_shape, {{"max", {6}}, {"min", {0}}});
    }
    starts_block = i == 0 || projection;
  }

  const int channels = layers.back().out_channels;
  const int pooled = net.node(NodeClass::OTHER, GLOBALAVERAGEPOOL, {x}, {1, channels, 1, 1});
  const int shape = net.node(NodeClass::OTHER, SHAPE, {pooled}, {4});
  const int index = net.constant({}, {0.0f});
  const int batch = net.node(NodeClass::OTHER, GATHER, {shape, index}, {}, {{"axis", {0}}});
  const int batch_1d = net.node(NodeClass::OTHER, UNSQUEEZE, {batch}, {1}, {{"axes", {0}}});
  const int minus_one = net.node(NodeClass::OTHER, CONSTANT, {}, {1}, {{"value", {-1}}});
  const int target = net.node(NodeClass::OTHER, CONCAT, {batch_1d, minus_one}, {2}, {{"axis", {0}}});
  // Uses the same flatten chain as the example model: the gather takes the batch entry of the
  // pooled shape, and the concat with -1 makes the target [1, -1].
  const int flat = net.node(NodeClass::OTHER, RESHAPE, {pooled, target}, {1, channels});
  const int weight = net.weights({size.classes, channels}, channels);
  const int bias = net.constant({size.classes}, net.uniform(static_cast<size_t>(size.classes), 0.1f));
  const int y = net.node(NodeClass::GEMM, GEMM, {flat, weight, bias}, {1, size.classes},
                         {{"alpha", {1}}, {"beta", {1}}, {"transB", {1}}});

  MobileNetV2Model model = net.take();
  model.description.inputs = {0};
  model.description.outputs = {y};
  return model;
}

}  // namespace zorvel_models
