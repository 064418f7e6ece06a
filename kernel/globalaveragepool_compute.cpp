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

// Planes pooled side by side: each plane's sum is one chain of dependent
// adds, and the CPU overlaps as many chains as the loop holds.
constexpr int kPlanesAtOnce = 8;

// The averages of `Planes` consecutive planes of `plane_size` elements, each
// summed from +0.0 in row-major order.
template <int Planes>
void average_planes(const float* planes, int64_t plane_size, float* out) {
  float sums[Planes] = {};
  for (int64_t i = 0; i < plane_size; ++i) {
    for (int p = 0; p < Planes; ++p) sums[p] = element_plus_sum(planes[p * plane_size + i], sums[p]);
  }
  for (int p = 0; p < Planes; ++p) out[p] = sums[p] / static_cast<float>(plane_size);
}

}  // namespace

void globalaveragepool_func(float* input_buffer, float* out_buffer, std::vector<int> input_shape) {
  // Each (image, channel) plane is contiguous, in (n, c) order, as the
  // averages are. In 64 bits: without batches or channels the plane may be
  // larger than an int, and nothing is written.
  const int64_t planes = int64_t{input_shape[0]} * input_shape[1];
  const int64_t plane_size = int64_t{input_shape[2]} * input_shape[3];
  int64_t p = 0;
  for (; p + kPlanesAtOnce <= planes; p += kPlanesAtOnce) {
    average_planes<kPlanesAtOnce>(input_buffer + p * plane_size, plane_size, out_buffer + p);
  }
  for (; p < planes; ++p) average_planes<1>(input_buffer + p * plane_size, plane_size, out_buffer + p);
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
