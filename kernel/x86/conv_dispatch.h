#pragma once

#include "kernel/conv_geometry.h"
#include "kernel/x86/instruction_paths.h"

// The ways of computing a convolution on an instruction-set path. README.md
// in this folder says which geometry takes which, and why.
enum class ConvStrategy {
  BIAS_ONLY,                     // no window terms: every output is its channel's bias
  POINTWISE_POSITIONS,           // 1x1 read in place, tiles across output positions
  POINTWISE_CHANNELS,            // 1x1 read in place, tiles across output channels
  DEPTHWISE_RUNS_IN_PLACE,       // each output plane one run over its input plane
  DEPTHWISE_RUNS_EDGE_COPIES,    // the same, the planes at the input's ends read from copies
  DEPTHWISE_RUNS_PHASES,         // each output plane one run over its input split into phase planes
  DEPTHWISE_PLANES,              // a band of output rows at a time, read from the input rows
  DEPTHWISE_PLANES_PADDED_COPY,  // the same over a zeroed copy of each input plane with its padding
  DIRECT,                        // a block of output channels along an output row at a time
};

// The strategy that conv_dispatch takes for `geometry` on `path`, for a
// geometry whose output has elements.
ConvStrategy conv_strategy(const ConvGeometry& geometry, const InstructionPath& path);

// The convolution on the active instruction-set path. Every output element
// starts from its channel's bias and adds its products one at a time in the
// order input channel, kernel row, kernel column, with +0.0 as the input of
// each term that falls on the padding, exactly as the direct loop nest does.
// The caller has checked the geometry against the buffers, the output has
// elements, and out overlaps none of the inputs.
void conv_dispatch(const ConvGeometry& geometry, const float* input, const float* weight, const float* bias,
                   float* out);
