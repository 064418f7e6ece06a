/*
 * Fills the output tensor of a Constant node with one value. run() first checks the parameter
 * record, the output tensor and that at least one value exists. constant_func then writes
 * value[0], converted to float, into each of the output's get_size() elements.
 */
#include "kernel/constant_compute.h"

#include <memory>

#include "graph/register.h"
#include "kernel/kernel_checks.h"
#include "utils/log.h"

void constant_func(float* out_buffer, std::vector<int> value, int size) {
  const float val = static_cast<float>(value[0]);
  for (int i = 0; i < size; ++i) out_buffer[i] = val;
}

void ConstantCompute::run() {
  LOG(INFO) << "kernel run start";
  const auto start_time = RunClock::now();
  ConstantParams* params = get_params();
  require_record(params, "Constant");
  std::shared_ptr<Tensor> out = params->output;
  const std::vector<int> value = params->value;
  require_tensor(out, "Constant", "output");
  const int size = out->get_size();
  float* out_buffer = float_buffer(*out);

  // Checked before constant_func, which reads value[0] without looking at the list's length.
  require_values(value, 1, "Constant", "value");

  constant_func(out_buffer, value, size);
  const auto end_time = RunClock::now();
  LOG(INFO) << "Elapsed time: " << seconds_between(start_time, end_time) << " seconds";
  LOG(INFO) << "kernel run end";
}

REGISTER_KERNEL(CONSTANT, ConstantCompute)
