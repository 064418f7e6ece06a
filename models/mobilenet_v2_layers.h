#pragma once

#include <string>
#include <vector>

namespace zorvel_models {

// One convolution of MobileNetV2 at 224x224, batch 1: square input and
// window, equal pads on all sides.
struct ConvLayer {
  std::string name;
  int in_channels, out_channels, size;  // size: input height and width
  int kernel, stride, pad, group;

  int out_size() const { return (size + 2 * pad - kernel) / stride + 1; }
  double macs() const {
    return double(out_channels) * out_size() * out_size() * (in_channels / group) * kernel * kernel;
  }
};

// All 52 convolutions of the network in order: the stem, the 17 inverted
// residual blocks (expand 1x1, depthwise 3x3, project 1x1) and the last 1x1.
// A smaller copy takes a smaller input and every channel count divided by
// `width_divisor` (at least 1 channel each).
std::vector<ConvLayer> mobilenet_v2_convs(int input_size = 224, int width_divisor = 1);

}  // namespace zorvel_models
