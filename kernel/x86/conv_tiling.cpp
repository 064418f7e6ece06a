/*
 * Runs one convolution on the active tile path. A geometry whose windows hold no terms gets only
 * its bias; otherwise the first of the depthwise, pointwise and direct routines whose test accepts
 * the geometry and path computes it. A geometry both earlier tests accept therefore runs
 * depthwise.
 */
#include "kernel/x86/conv_tiling.h"

#include <algorithm>
#include <cstddef>

#include "kernel/x86/conv_depthwise.h"
#include "kernel/x86/conv_direct.h"
#include "kernel/x86/conv_pointwise.h"
#include "kernel/x86/instruction_paths.h"

namespace {

// Every output element its channel's bias: a window without terms.
void fill_with_bias(const ConvGeometry& g, const float* bias, float* out) {
  // The plane is ptrdiff_t, so a large height times width cannot wrap around in int.
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(g.output_height) * g.output_width;
  for (int n = 0; n < g.batch_size; ++n) {
    for (int c = 0; c < g.out_channels; ++c, out += plane) std::fill(out, out + plane, bias[c]);
  }
}

}  // namespace

void conv_tiled(const ConvGeometry& g, const float* input, const float* weight, const float* bias, float* out) {
  const TilePath& path = active_tile_path();
  if (static_cast<long long>(g.in_group_size) * g.kernel_height * g.kernel_width == 0) {
    fill_with_bias(g, bias, out);
  } else if (depthwise_applies(g, path)) {
    conv_depthwise(g, path, input, weight, bias, out);
  } else if (pointwise_applies(g, path)) {
    conv_pointwise(g, path, input, weight, bias, out);
  } else {
    conv_direct(g, path, input, weight, bias, out);
  }
}
