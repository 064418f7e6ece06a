#pragma once

#include "kernel/x86/conv_tiling.h"
#include "kernel/x86/instruction_paths.h"

// Whether a convolution whose output channels each read a single input
// channel is better computed plane by plane than by blocks of output
// channels: fewer output channels per group than a block has rows, and a
// window that is not empty.
bool depthwise_applies(const ConvGeometry& geometry, const TilePath& path);

// The convolution one output channel at a time, vectorised across output
// columns and read straight from the input: window terms on the padding read
// +0.0 (masked lanes, or a row of zeros), so they add 0 x weight like every
// other term. A path without masked loads reads a zeroed copy of each input
// plane with its padding instead, when that copy stays small. Same
// preconditions as conv_tiled.
void conv_depthwise(const ConvGeometry& geometry, const TilePath& path, const float* input, const float* weight,
                    const float* bias, float* out);
