/*
 * Holds one table entry per instruction-set path and picks the entry the kernels use. The first
 * call to supported_paths probes the CPU and lists the paths it runs, widest first, always ending
 * with SSE2. The selection starts at the front of that list, and select_instruction_path can move
 * it to any listed name. Reads and writes of the selection are relaxed atomics, so they order no
 * other data.
 */
#include "kernel/x86/instruction_paths.h"

#include <atomic>
#include <stdexcept>

#include "kernel/x86/path_sizes.h"

namespace {

// clang-format off
const InstructionPath kAvx512{"avx512", kAvx512Lanes, kAvx512BlockRows, kAvx512Columns, kAvx512DirectRows, true,
    &kAvx512ConvKernels, clip_avx512, gemm_rows_avx512, gemm_transposed_avx512};
const InstructionPath kAvx2{"avx2", kAvx2Lanes, kAvx2BlockRows, kAvx2Columns, kAvx2DirectRows, true,
    &kAvx2ConvKernels, clip_avx2, gemm_rows_avx2, gemm_transposed_avx2};
const InstructionPath kSse2{"sse2", kSse2Lanes, kSse2BlockRows, kSse2Columns, kSse2DirectRows, false,
    &kSse2ConvKernels, clip_sse2, gemm_rows_sse2, gemm_transposed_sse2};
// clang-format on

// The CPU is asked once per process.
const std::vector<const InstructionPath*>& supported_paths() {
  static const std::vector<const InstructionPath*> paths = [] {
    std::vector<const InstructionPath*> found;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) found.push_back(&kAvx512);
    if (__builtin_cpu_supports("avx2")) found.push_back(&kAvx2);
    found.push_back(&kSse2);
    return found;
  }();
  return paths;
}

std::atomic<const InstructionPath*>& selected_path() {
  // Set on first use from the front of the list, the widest supported path; the list is never
  // empty because SSE2 is always pushed.
  static std::atomic<const InstructionPath*> selected{supported_paths().front()};
  return selected;
}

}  // namespace

const InstructionPath& active_instruction_path() { return *selected_path().load(std::memory_order_relaxed); }

std::vector<std::string> available_instruction_paths() {
  std::vector<std::string> names;
  for (const InstructionPath* path : supported_paths()) names.emplace_back(path->name);
  return names;
}

void select_instruction_path(const std::string& name) {
  for (const InstructionPath* path : supported_paths()) {
    if (name == path->name) {
      selected_path().store(path, std::memory_order_relaxed);
      return;
    }
  }
  // A known name that this CPU lacks is rejected the same way as an unknown name.
  throw std::invalid_argument("no instruction-set path \"" + name + "\" on this CPU");
}
