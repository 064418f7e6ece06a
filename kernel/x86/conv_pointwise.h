#pragma once

#include "kernel/x86/conv_tiling.h"
#include "kernel/x86/instruction_paths.h"

// A 1x1 window at stride 1 without top or left padding, on an output as wide
// as the input and no taller, reads input position p for output position p:
// the tiles take their columns from the input planes themselves. Fewer
// positions than a vector go the direct way, which reads no further.
bool pointwise_applies(const ConvGeometry& geometry, const TilePath& path);

// The 1x1 convolution read from the input planes in place, vectorised across
// output positions, or across output channels where that leaves fewer lanes
// unused. Same preconditions as conv_tiled.
void conv_pointwise(const ConvGeometry& geometry, const TilePath& path, const float* input, const float* weight,
                    const float* bias, float* out);
