/*
 * Draws test values from a mix of kinds, and switches the kernels' instruction-set path around
 * each parameterised test. random_values picks a kind for each element, then a value of that kind.
 * SetUp selects the path named by the test parameter, and TearDown selects the first available
 * path again.
 */
#include "tests/support/conv_gemm_values.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "kernel/x86/instruction_paths.h"

namespace zorvel_test {

namespace {

float default_nan() {
  const uint32_t bits = 0xFFC00000u;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

std::vector<float> random_values(std::mt19937& rng, size_t count, bool special) {
  // There are twenty equally likely kinds. Kinds 0-1 give +0.0, 2-3 give -0.0 and 4-5 give a whole
  // number, 10% each; with special, kind 19 (5%) gives an infinity or the NaN; every other kind
  // gives a real in [-2, 2].
  std::uniform_int_distribution<int> kind(0, 19);
  std::uniform_real_distribution<float> real(-2.0f, 2.0f);
  std::uniform_int_distribution<int> whole(-4, 4);
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> values(count);
  for (float& value : values) {
    const int k = kind(rng);
    if (k < 2) {
      value = 0.0f;
    } else if (k < 4) {
      value = -0.0f;
    } else if (k < 6) {
      value = static_cast<float>(whole(rng));
    } else if (special && k == 19) {
      const float specials[] = {inf, -inf, default_nan()};
      value = specials[std::uniform_int_distribution<int>(0, 2)(rng)];
    } else {
      value = real(rng);
    }
  }
  return values;
}

void OnEachInstructionPath::SetUp() { select_instruction_path(GetParam()); }

void OnEachInstructionPath::TearDown() { select_instruction_path(available_instruction_paths().front()); }

}  // namespace zorvel_test
