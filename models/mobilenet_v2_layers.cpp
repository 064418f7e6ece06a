/*
 * Expands the MobileNetV2 stage table into a flat list of ConvLayer records. It tracks the running
 * channel count and spatial size, so each layer's input matches the previous layer's output.
 */
#include "models/mobilenet_v2_layers.h"

#include <algorithm>

namespace zorvel_models {

namespace {

std::string pointwise_name(int in, int out, int size) {
  return "pw" + std::to_string(in) + "to" + std::to_string(out) + "@" + std::to_string(size);
}

}  // namespace

std::vector<ConvLayer> mobilenet_v2_convs(int input_size, int width_divisor) {
  struct Stage {
    int expansion, channels, repeats, stride;
  };
  const Stage stages[] = {{1, 16, 1, 1}, {6, 24, 2, 2},  {6, 32, 3, 2}, {6, 64, 4, 2},
                          {6, 96, 3, 1}, {6, 160, 3, 2}, {6, 320, 1, 1}};
  const auto width = [&](int channels) { return std::max(1, channels / width_divisor); };
  int channels = width(32);
  std::vector<ConvLayer> layers{{"stem3to" + std::to_string(channels) + "s2@" + std::to_string(input_size), 3,
                                 channels, input_size, 3, 2, 1, 1}};
  int size = layers.back().out_size();
  for (const Stage& stage : stages) {
    const int stage_channels = width(stage.channels);
    for (int i = 0; i < stage.repeats; ++i) {
      // Only the first repeat of a stage strides. For example, stage {6, 24, 2, 2} at size 112
      // expands 16 channels to a hidden 96, the depthwise shrinks the size to (112 + 2 - 3) / 2 +
      // 1 = 56, and the projection gives 24 channels.
      const int stride = i == 0 ? stage.stride : 1;
      const int hidden = channels * stage.expansion;
      if (stage.expansion != 1) {
        layers.push_back({pointwise_name(channels, hidden, size), channels, hidden, size, 1, 1, 0, 1});
      }
      layers.push_back({"dw" + std::to_string(hidden) + "s" + std::to_string(stride) + "@" + std::to_string(size),
                        hidden, hidden, size, 3, stride, 1, hidden});
      // The projection that follows is named and sized after the depthwise output, not after the
      // block's input size.
      size = layers.back().out_size();
      layers.push_back({pointwise_name(hidden, stage_channels, size), hidden, stage_channels, size, 1, 1, 0, 1});
      channels = stage_channels;
    }
  }
  layers.push_back({pointwise_name(channels, width(1280), size), channels, width(1280), size, 1, 1, 0, 1});
  return layers;
}

}  // namespace zorvel_models
