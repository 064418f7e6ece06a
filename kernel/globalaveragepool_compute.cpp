#include "kernel/globalaveragepool_compute.h"

#include <cstdint>
#include <memory>

#include "graph/register.h"
#include "kernel/kernel_checks.h"
#include "utils/log.h"

namespace {

// element + sum, so that of two NaNs the element's is kept: x86 keeps its
// first operand's. Written out because the compiler may swap the operands
// of a `+`.
float element_plus_sum(float element, float sum) {
  asm("addss %1, %0" : "+x"(element) : "x"(sum));
  return element;
}

}  // namespace

void globalaveragepool_func(float* input_buffer, float* out_buffer, std::vector<int> input_shape) {
  const int batch_size = input_shape[0];
  const int channels = input_shape[1];
  const int height = input_shape[2];
  const int width = input_shape[3];
  // In 64 bits: without batches or channels the plane may be larger than an
  // int, and nothing is written.
  const int64_t spatial_size = int64_t{height} * width;
  for (int n = 0; n < batch_size; ++n) {
    for (int c = 0; c < channels; ++c) {
      float sum = 0.0f;
      for (int h = 0; h < height; ++h) {
        for (int w = 0; w < width; ++w) {
          const int input_idx = n * channels * height * width + c * height * width + h * width + w;
          sum = element_plus_sum(input_buffer[input_idx], sum);
        }
      }
      out_buffer[n * channels + c] = sum / static_cast<float>(spatial_size);
    }
  }
}

void GlobalaveragepoolCompute::run() {
  LOG(INFO) << "kernel run start";
  const auto start_time = RunClock::now();
  GlobalaveragepoolParams* params = get_params();
  require_record(params, "Globalaveragepool");
  std::shared_ptr<Tensor> input = params->input1;
  std::shared_ptr<Tensor> out = params->output;
  require_tensor(input, "Globalaveragepool", "input1");
  require_tensor(out, "Globalaveragepool", "output");
  const std::vector<int> input_shape = input->get_shape();
  float* input_buffer = float_buffer(*input);
  float* out_buffer = float_buffer(*out);

  require_rank(input_shape, 4, "Globalaveragepool", "input1");
  const std::vector<int> first_four(input_shape.begin(), input_shape.begin() + 4);
  const int64_t input_count = checked_count(first_four, "Globalaveragepool", "the input's first four dimensions");
  require_elements(*input, input_count, "Globalaveragepool", "input1");
  require_elements(*out, static_cast<int64_t>(input_shape[0]) * input_shape[1], "Globalaveragepool", "output");

  globalaveragepool_func(input_buffer, out_buffer, input_shape);
  const auto end_time = RunClock::now();
  LOG(INFO) << "Elapsed time: " << seconds_between(start_time, end_time) << " seconds";
  LOG(INFO) << "kernel run end";
}

REGISTER_KERNEL(GLOBALAVERAGEPOOL, GlobalaveragepoolCompute)
