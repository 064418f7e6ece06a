/*
 * Joins float tensors of equal size end to end in the output's flat buffer. The kernel requires a
 * non-empty list, inputs that all have the first input's element count, and an output of the list
 * length times that count. That product is computed in 64 bits and checked to fit an int.
 */
#include "kernel/concat_compute.h"

#include <string>

#include "graph/register.h"
#include "kernel/kernel_checks.h"
#include "utils/log.h"

void concat_func(std::vector<std::shared_ptr<Tensor>> inputs, float* out_buffer) {
  // The copy is flat: input k fills [k*input_size, (k+1)*input_size) of the output.
  const int input_size = inputs[0]->get_size();
  int offset = 0;
  for (const auto& input : inputs) {
    const float* temp_buffer = float_buffer(*input);
    for (int k = 0; k < input_size; ++k) out_buffer[offset + k] = temp_buffer[k];
    offset += input_size;
  }
}

void ConcatCompute::run() {
  LOG(INFO) << "kernel run start";
  const auto start_time = RunClock::now();
  ConcatParams* params = get_params();
  require_record(params, "Concat");
  const std::vector<std::shared_ptr<Tensor>> inputs = params->inputs;
  std::shared_ptr<Tensor> out = params->output;
  require_tensor(out, "Concat", "output");
  float* out_buffer = float_buffer(*out);

  if (inputs.empty()) refuse("Concat", "the input list is empty");
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string name = "input " + std::to_string(i);
    require_tensor(inputs[i], "Concat", name.c_str());
    require_elements(*inputs[i], inputs[0]->get_size(), "Concat", name.c_str());
  }
  // Example: 3 inputs of 4 elements need an output of 12 elements.
  const int64_t joined = static_cast<int64_t>(inputs.size()) * inputs[0]->get_size();
  require_elements(*out, checked_int(joined, "Concat", "the joined element count"), "Concat", "output");

  concat_func(inputs, out_buffer);
  const auto end_time = RunClock::now();
  LOG(INFO) << "Elapsed time: " << seconds_between(start_time, end_time) << " seconds";
  LOG(INFO) << "kernel run end";
}

REGISTER_KERNEL(CONCAT, ConcatCompute)
