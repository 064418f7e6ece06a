#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace zorvel_test {

// Draws for the bit-exact tables: mostly values in [-2, 2] and small whole
// numbers, with +0.0 and -0.0 common. With `special`, also +inf, -inf and
// x86's default NaN, the one NaN that inf x 0 and inf - inf produce: every
// NaN then has the same bits whichever operand an addition returns.
std::vector<float> random_values(std::mt19937& rng, size_t count, bool special = false);

// A test run once on each instruction-set path this CPU has, with that path
// selected for the whole test; the widest path is selected again afterwards.
class OnEachInstructionPath : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace zorvel_test
