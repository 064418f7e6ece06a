#pragma once

// The clip microkernels of each instruction-set path. Every path computes,
// for i < count,
//
//   out[i] = in[i] > max_val ? max_val : in[i] < min_val ? min_val : in[i]
//
// with ordered comparisons (false for NaN) and bit copies: a NaN passes
// through with its payload (signalling ones too), -0.0 on a bound of 0 stays
// -0.0, and with min_val above max_val every value not above max_val becomes
// min_val. out may be in; otherwise they must not overlap.
//
// Declares only: included by the instruction-set sources, which are compiled
// with their own target flags.
using ClipFn = void (*)(const float* in, float* out, int count, float max_val, float min_val);

void clip_sse2(const float*, float*, int, float, float);
void clip_avx2(const float*, float*, int, float, float);
void clip_avx512(const float*, float*, int, float, float);
