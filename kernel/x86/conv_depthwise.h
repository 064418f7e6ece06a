#pragma once

#include "kernel/x86/conv_tiling.h"
#include "kernel/x86/instruction_paths.h"

// Whether a convolution whose output channels each read a single input
// channel is better computed plane by plane than through the tiles: fewer
// output channels per group than a block tile has rows, strides of at least
// 1, a window and an output that are not empty, and staged planes no larger
// than a small multiple of the input and output planes.
bool depthwise_applies(const ConvGeometry& geometry, const TilePath& path);

// The convolution one output row at a time, vectorised across the row: each
// input channel is staged once, zero-padded and split by column stride, so
// that every window column is one contiguous run; terms on the padding add
// 0 x weight like every other term. Same preconditions as conv_tiled.
void conv_depthwise(const ConvGeometry& geometry, const TilePath& path, const float* input, const float* weight,
                    const float* bias, float* out);
