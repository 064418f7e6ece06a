#include "kernel/constant_compute.h"

#include "graph/register.h"
#include "kernel/kernel_checks.h"
#include "utils/log.h"

void ConstantCompute::run() {
  LOG(INFO) << "kernel run start";
  const auto start_time = RunClock::now();
  ConstantParams* params = get_params();
  require_record(params, "Constant");
  refuse("Constant", "the kernel is not built yet");
  const auto end_time = RunClock::now();
  LOG(INFO) << "Elapsed time: " << seconds_between(start_time, end_time) << " seconds";
  LOG(INFO) << "kernel run end";
}

REGISTER_KERNEL(CONSTANT, ConstantCompute)
