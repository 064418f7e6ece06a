#pragma once

// The sizes of each instruction-set path's vectors and tiles, shared by the
// instruction-set sources and the path table (instruction_paths.cpp).

// Floats per vector, rows of the block tiles (the row tiles have 1) and
// columns of the wide tiles, for the gemm and the pointwise convolution.
constexpr int kSse2Lanes = 4;
constexpr int kSse2BlockRows = 4;
constexpr int kSse2Columns = 8;
constexpr int kAvx2Lanes = 8;
constexpr int kAvx2BlockRows = 4;
constexpr int kAvx2Columns = 16;
constexpr int kAvx512Lanes = 16;
constexpr int kAvx512BlockRows = 8;
constexpr int kAvx512Columns = 32;

// Vectors of output channels of the AVX-512 channel tiles, and their
// positions: wide and narrow, both fewer than a vector's lanes. The narrower
// paths have no channel tiles: with fewer lanes a vector, the tiles across
// positions leave few lanes unused on small planes, too few to pay for
// packing the weights.
constexpr int kAvx512ChannelVectors = 2;
constexpr int kAvx512ChannelPositions = 14;
constexpr int kAvx512ChannelNarrowPositions = 7;

// Output channels of each path's direct tiles.
constexpr int kSse2DirectRows = 8;
constexpr int kAvx2DirectRows = 8;
constexpr int kAvx512DirectRows = 16;
