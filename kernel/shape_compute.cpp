/*
 * Implements the Shape kernel: run checks the record, both tensors and the output's length, then
 * shape_func writes the input's dimensions into the output as floats. The output's first
 * dimension, not the input's rank, fixes how many values are written.
 */
#include "kernel/shape_compute.h"

#include <memory>
#include <string>

#include "graph/register.h"
#include "kernel/kernel_checks.h"
#include "utils/log.h"

void shape_func(float* out_buffer, std::vector<int> input_shape, std::vector<int> out_shape) {
  for (int i = 0; i < out_shape[0]; ++i) out_buffer[i] = static_cast<float>(input_shape[i]);
}

void ShapeCompute::run() {
  LOG(INFO) << "kernel run start";
  const auto start_time = RunClock::now();
  ShapeParams* params = get_params();
  require_record(params, "Shape");
  std::shared_ptr<Tensor> input = params->input1;
  std::shared_ptr<Tensor> out = params->output;
  require_tensor(input, "Shape", "input1");
  require_tensor(out, "Shape", "output");
  const std::vector<int> input_shape = input->get_shape();
  const std::vector<int> out_shape = out->get_shape();
  float* out_buffer = float_buffer(*out);

  require_rank(out_shape, 1, "Shape", "output");
  // Example: a [2, 3, 4] input with a [2] output gets 2.0 and 3.0, while a [5] output is refused
  // here before anything is written.
  if (out_shape[0] > static_cast<int64_t>(input_shape.size())) {
    refuse("Shape", "the output asks for " + std::to_string(out_shape[0]) + " dimension(s), the input has " +
                        std::to_string(input_shape.size()));
  }
  require_elements(*out, out_shape[0], "Shape", "output");

  shape_func(out_buffer, input_shape, out_shape);
  const auto end_time = RunClock::now();
  LOG(INFO) << "Elapsed time: " << seconds_between(start_time, end_time) << " seconds";
  LOG(INFO) << "kernel run end";
}

REGISTER_KERNEL(SHAPE, ShapeCompute)
