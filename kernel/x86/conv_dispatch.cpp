/*
 * Picks how to compute a convolution from its geometry and the active instruction path, then hands
 * the whole output to the bias fill or to the pointwise, depthwise or direct driver. conv_strategy
 * tests in a fixed order (no window terms, depthwise, pointwise) and DIRECT takes whatever is
 * left.
 */
#include "kernel/x86/conv_dispatch.h"

#include <algorithm>
#include <cstddef>

#include "kernel/x86/conv_depthwise.h"
#include "kernel/x86/conv_direct.h"
#include "kernel/x86/conv_pointwise.h"

namespace {

// Every output element its channel's bias: a window without terms.
void fill_with_bias(const ConvGeometry& g, const float* bias, float* out) {
  // Output is laid out batch, channel, row, column: out moves on one plane per channel, so each
  // batch's channels follow one another.
  const std::ptrdiff_t plane = static_cast<std::ptrdiff_t>(g.output_height) * g.output_width;
  for (int n = 0; n < g.batch_size; ++n) {
    for (int c = 0; c < g.out_channels; ++c, out += plane) std::fill(out, out + plane, bias[c]);
  }
}

}  // namespace

ConvStrategy conv_strategy(const ConvGeometry& g, const InstructionPath& path) {
  // Any zero factor, say kernel_width 0, leaves every window empty.
  if (static_cast<long long>(g.in_group_size) * g.kernel_height * g.kernel_width == 0) return ConvStrategy::BIAS_ONLY;
  // Depthwise is tested before pointwise, so a geometry that both accept goes depthwise.
  if (depthwise_applies(g, path)) return depthwise_strategy(g, path);
  if (pointwise_applies(g, path)) return pointwise_strategy(g, path);
  return ConvStrategy::DIRECT;
}

void conv_dispatch(const ConvGeometry& g, const float* input, const float* weight, const float* bias, float* out) {
  const InstructionPath& path = active_instruction_path();
  const ConvStrategy strategy = conv_strategy(g, path);
  switch (strategy) {
    case ConvStrategy::BIAS_ONLY:
      fill_with_bias(g, bias, out);
      break;
    // The pointwise and depthwise drivers get the strategy itself to choose among their variants.
    case ConvStrategy::POINTWISE_POSITIONS:
    case ConvStrategy::POINTWISE_CHANNELS:
      conv_pointwise(g, path, strategy, input, weight, bias, out);
      break;
    case ConvStrategy::DEPTHWISE_RUNS_IN_PLACE:
    case ConvStrategy::DEPTHWISE_RUNS_EDGE_COPIES:
    case ConvStrategy::DEPTHWISE_RUNS_PHASES:
    case ConvStrategy::DEPTHWISE_PLANES:
    case ConvStrategy::DEPTHWISE_PLANES_PADDED_COPY:
      conv_depthwise(g, path, strategy, input, weight, bias, out);
      break;
    case ConvStrategy::DIRECT:
      conv_direct(g, path, input, weight, bias, out);
      break;
  }
}
