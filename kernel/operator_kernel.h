#pragma once

#include <chrono>

#include "graph/kernel.h"

// What every kernel class shares: a borrowed pointer to its own record type,
// null until set_params. The record belongs to the node.
template <typename P>
class OperatorKernel : public Kernel {
 public:
  void set_params(Params* params) override { params_ = static_cast<P*>(params); }
  P* get_params() override { return params_; }

 private:
  P* params_ = nullptr;
};

using RunClock = std::chrono::system_clock;

// Seconds between two readings of the run clock, as the elapsed-time line
// prints them.
inline double seconds_between(RunClock::time_point start, RunClock::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}
