/*
 * Implements the Unsqueeze kernel as a plain copy: run checks the record and both tensors, then
 * unsqueeze_func copies as many floats as the output holds, keeping the output's declared shape.
 */
#include "kernel/unsqueeze_compute.h"

#include <memory>

#include "graph/register.h"
#include "kernel/kernel_checks.h"
#include "utils/log.h"

void unsqueeze_func(float* data_buffer, float* out_buffer, int size) {
  for (int i = 0; i < size; ++i) out_buffer[i] = data_buffer[i];
}

void UnsqueezeCompute::run() {
  LOG(INFO) << "kernel run start";
  const auto start_time = RunClock::now();
  UnsqueezeParams* params = get_params();
  require_record(params, "Unsqueeze");
  std::shared_ptr<Tensor> data = params->input1;
  std::shared_ptr<Tensor> out = params->output;
  require_tensor(data, "Unsqueeze", "input1");
  require_tensor(out, "Unsqueeze", "output");
  const int size = out->get_size();
  float* data_buffer = float_buffer(*data);
  float* out_buffer = float_buffer(*out);

  // The copy length comes from the output, so the input must hold at least that many values; any
  // values past that in a larger input go unread.
  require_elements(*data, size, "Unsqueeze", "input1");

  unsqueeze_func(data_buffer, out_buffer, size);
  const auto end_time = RunClock::now();
  LOG(INFO) << "Elapsed time: " << seconds_between(start_time, end_time) << " seconds";
  LOG(INFO) << "kernel run end";
}

REGISTER_KERNEL(UNSQUEEZE, UnsqueezeCompute)
