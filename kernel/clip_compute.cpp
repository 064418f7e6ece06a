/*
 * Clips a float tensor to integer bounds taken from the record. The kernel checks the record and
 * both tensors, that max and min hold one value each, and that the output matches the input's
 * element count. It then passes the work to the active instruction path.
 */
#include "kernel/clip_compute.h"

#include <memory>

#include "graph/register.h"
#include "kernel/kernel_checks.h"
#include "kernel/x86/instruction_paths.h"
#include "utils/log.h"

void clip_func(float* input_buffer, float* out_buffer, std::vector<int> max, std::vector<int> min, int size) {
  const float max_val = static_cast<float>(max[0]);
  const float min_val = static_cast<float>(min[0]);
  // The bounds are read before this return, so an empty tensor never reaches the instruction path.
  if (size <= 0) return;
  active_instruction_path().clip(input_buffer, out_buffer, size, max_val, min_val);
}

void ClipCompute::run() {
  LOG(INFO) << "kernel run start";
  const auto start_time = RunClock::now();
  ClipParams* params = get_params();
  require_record(params, "Clip");
  std::shared_ptr<Tensor> input = params->input1;
  std::shared_ptr<Tensor> out = params->output;
  const std::vector<int> max = params->max;
  const std::vector<int> min = params->min;
  require_tensor(input, "Clip", "input1");
  require_tensor(out, "Clip", "output");
  const int size = input->get_size();
  float* input_buffer = float_buffer(*input);
  float* out_buffer = float_buffer(*out);

  // Checked before clip_func is called, because it reads max[0] and min[0] without looking at the
  // lengths.
  require_values(max, 1, "Clip", "max");
  require_values(min, 1, "Clip", "min");
  require_elements(*out, size, "Clip", "output");

  clip_func(input_buffer, out_buffer, max, min, size);
  const auto end_time = RunClock::now();
  LOG(INFO) << "Elapsed time: " << seconds_between(start_time, end_time) << " seconds";
  LOG(INFO) << "kernel run end";
}

REGISTER_KERNEL(CLIP, ClipCompute)
