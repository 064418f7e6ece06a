/*
 * Lists MobileNetV2's convolutions in execution order. First comes the stem. Then, for each stage
 * and repeat, there is an optional expanding pointwise layer, a 3 x 3 depthwise layer and a
 * projecting pointwise layer. A final pointwise layer to 1280 channels ends the list. size tracks
 * the spatial side as strides shrink it, and channels tracks the width the next block starts from.
 */
#include "bench/mobilenet_v2_layers.h"

namespace {

std::string pointwise_name(int in, int out, int size) {
  return "pw" + std::to_string(in) + "to" + std::to_string(out) + "@" + std::to_string(size);
}

}  // namespace

std::vector<ConvLayer> mobilenet_v2_convs() {
  struct Stage {
    int expansion, channels, repeats, stride;
  };
  const Stage stages[] = {{1, 16, 1, 1}, {6, 24, 2, 2},  {6, 32, 3, 2}, {6, 64, 4, 2},
                          {6, 96, 3, 1}, {6, 160, 3, 2}, {6, 320, 1, 1}};
  std::vector<ConvLayer> layers{{"stem3to32s2@224", 3, 32, 224, 3, 2, 1, 1}};
  int channels = 32;
  int size = 112;
  for (const Stage& stage : stages) {
    for (int i = 0; i < stage.repeats; ++i) {
      // Only a stage's first repeat strides.
      const int stride = i == 0 ? stage.stride : 1;
      const int hidden = channels * stage.expansion;
      // With expansion 1 there is no expanding layer, so the first stage gives dw32s1@112, then
      // pw32to16@112.
      if (stage.expansion != 1) {
        layers.push_back({pointwise_name(channels, hidden, size), channels, hidden, size, 1, 1, 0, 1});
      }
      layers.push_back({"dw" + std::to_string(hidden) + "s" + std::to_string(stride) + "@" + std::to_string(size),
                        hidden, hidden, size, 3, stride, 1, hidden});
      // The size comes from the depthwise output before the projection is named, so the projection
      // carries the reduced size.
      size = layers.back().out_size();
      layers.push_back({pointwise_name(hidden, stage.channels, size), hidden, stage.channels, size, 1, 1, 0, 1});
      channels = stage.channels;
    }
  }
  layers.push_back({pointwise_name(channels, 1280, size), channels, 1280, size, 1, 1, 0, 1});
  return layers;
}
