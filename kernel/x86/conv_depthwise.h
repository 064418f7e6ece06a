#pragma once

#include "kernel/x86/conv_tiling.h"
#include "kernel/x86/instruction_paths.h"

// Whether a convolution whose output channels each read a single input
// channel is better computed plane by plane than by blocks of output
// channels: fewer output channels per group than a block has rows, and a
// window that is not empty.
bool depthwise_applies(const ConvGeometry& geometry, const TilePath& path);

// The convolution one output channel at a time, vectorised across output
// positions: window terms on the padding read +0.0 (masked lanes, a row of
// zeros, or zeros around a copy), so they add 0 x weight like every other
// term. Where a window term is the same step from every output position
// (input rows as wide as the output rows, or so made by splitting the input
// planes by stride when output rows are short) a plane is one run of
// positions, vectors spanning rows; otherwise it is computed a band of
// output rows at a time, each row in vectors of its columns, read straight
// from the input, or on a path without masked loads from a zeroed copy of
// each input plane with its padding when that copy stays small. Same
// preconditions as conv_tiled.
void conv_depthwise(const ConvGeometry& geometry, const TilePath& path, const float* input, const float* weight,
                    const float* bias, float* out);
