#pragma once

#include "kernel/conv_geometry.h"
#include "kernel/x86/conv_dispatch.h"
#include "kernel/x86/instruction_paths.h"

// Whether a convolution with window terms is computed as pointwise, its
// input planes read in place: a 1x1 window at stride 1 without top or left
// padding, on an output as wide as the input and no taller, reads input
// position p for output position p. Fewer positions than a vector go the
// direct way, which reads no further.
bool pointwise_applies(const ConvGeometry& geometry, const InstructionPath& path);

// Which pointwise strategy (POINTWISE_*) a geometry for which
// pointwise_applies takes on `path`.
ConvStrategy pointwise_strategy(const ConvGeometry& geometry, const InstructionPath& path);

// The pointwise convolution by `strategy`, which pointwise_strategy gave for
// this geometry and path. Same preconditions as conv_dispatch.
void conv_pointwise(const ConvGeometry& geometry, const InstructionPath& path, ConvStrategy strategy,
                    const float* input, const float* weight, const float* bias, float* out);
