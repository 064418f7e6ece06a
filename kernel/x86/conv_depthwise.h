#pragma once

#include "kernel/conv_geometry.h"
#include "kernel/x86/conv_dispatch.h"
#include "kernel/x86/instruction_paths.h"

// Whether a convolution with window terms is computed as depthwise: each
// output channel reads a single input channel, and its group has fewer
// output channels than the path's block tiles have rows.
bool depthwise_applies(const ConvGeometry& geometry, const InstructionPath& path);

// Which depthwise strategy (DEPTHWISE_*) a geometry for which
// depthwise_applies takes on `path`.
ConvStrategy depthwise_strategy(const ConvGeometry& geometry, const InstructionPath& path);

// The depthwise convolution by `strategy`, which depthwise_strategy gave
// for this geometry and path: one output channel at a time, vectorised
// across output positions, window terms on the padding reading +0.0 (masked
// lanes, a row of zeros, or zeros around a copy). Same preconditions as
// conv_dispatch.
void conv_depthwise(const ConvGeometry& geometry, const InstructionPath& path, ConvStrategy strategy,
                    const float* input, const float* weight, const float* bias, float* out);
