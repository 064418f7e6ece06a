#pragma once

#include <string>
#include <vector>

#include "kernel/x86/clip_paths.h"
#include "kernel/x86/conv_paths.h"
#include "kernel/x86/gemm_paths.h"

// One instruction-set path for the convolution, gemm and clip kernels: its
// microkernels and their sizes. Every path gives the same bits, NaN payloads
// included (README.md in this folder says how).
struct InstructionPath {
  const char* name;
  int lanes;          // floats per vector
  int block_rows;     // rows of the block tiles; the row tiles compute a single row
  int columns;        // columns of the wide tiles; the narrow ones have `lanes`
  int direct_rows;    // output channels of the direct tiles
  bool masked_loads;  // loads vectors with lanes masked off
  const ConvKernels* conv;
  ClipFn clip;
  GemmRowsFn gemm_rows;              // `columns` wide
  GemmTransposedFn gemm_transposed;  // `lanes` wide
};

// The path the kernels use: the widest one this CPU has, unless a test or
// the benchmark selected another.
const InstructionPath& active_instruction_path();

// Names of the paths this CPU can run, widest first ("avx512", "avx2",
// "sse2"). For tests and the benchmark.
std::vector<std::string> available_instruction_paths();

// Makes the named path the active one for the whole process; throws
// std::invalid_argument for a name that is not available. For tests and the
// benchmark, never while a kernel runs.
void select_instruction_path(const std::string& name);
