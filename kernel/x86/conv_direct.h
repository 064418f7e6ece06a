#pragma once

#include "kernel/conv_geometry.h"
#include "kernel/x86/instruction_paths.h"

// The convolution a block of output channels and one output row at a time,
// vectorised across output columns and read straight from the input rows,
// without packing: window terms on the padding read +0.0 (masked lanes, or a
// row of zeros), so they add 0 x weight like every other term. Needs at
// least one window term; otherwise the preconditions of conv_dispatch.
void conv_direct(const ConvGeometry& geometry, const InstructionPath& path, const float* input, const float* weight,
                 const float* bias, float* out);
