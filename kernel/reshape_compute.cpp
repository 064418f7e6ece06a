#include "kernel/reshape_compute.h"

#include <cmath>
#include <string>

#include "graph/register.h"
#include "kernel/kernel_checks.h"
#include "utils/log.h"

namespace {

// `value` truncated toward zero; refused when it does not convert to an int.
int truncated_entry(double value, int position, const char* what) {
  if (std::isnan(value) || value <= -2147483649.0 || value >= 2147483648.0) {
    refuse("Reshape", std::string(what) + " at target entry " + std::to_string(position) +
                          " lies outside the int range");
  }
  return static_cast<int>(value);
}

// The new shape for `size` values. `sum` is the running product of the
// entries read so far, taken through float as the stored models expect: each
// step multiplies the float by the entry and truncates toward zero. Kept as
// that truncated float, it equals the int product wherever the int holds it,
// and it may leave the int range until a -1 needs it (a later 0 entry brings
// it back to 0).
std::vector<int> resolve_target(const float* shape_buffer, int entries, int size) {
  float sum = 1.0f;
  std::vector<int> out_shape;
  for (int i = 0; i < entries; ++i) {
    const float v = shape_buffer[i];
    if (v == -1.0f) {
      const int divisor = truncated_entry(sum, i, "the running product");
      if (divisor == 0) refuse("Reshape", "the entries before the -1 at " + std::to_string(i) + " multiply to 0");
      out_shape.push_back(size / divisor);
      continue;
    }
    const int dim = truncated_entry(v, i, "the value");
    if (dim < 0) refuse("Reshape", "target entry " + std::to_string(i) + " is a negative dimension");
    out_shape.push_back(dim);
    sum = std::trunc(sum * v);
  }
  const int64_t new_count = checked_count(out_shape, "Reshape", "the new shape");
  if (new_count < size) {
    refuse("Reshape", "the new shape holds " + std::to_string(new_count) + " element(s), the data " +
                          std::to_string(size));
  }
  return out_shape;
}

}  // namespace

void reshape_func(float* input_buffer, float* shape_buffer, std::shared_ptr<Tensor>& out,
                  std::vector<int> shape_val, int size) {
  out->set_shape(resolve_target(shape_buffer, shape_val[0], size));
  float* out_buffer = float_buffer(*out);
  for (int i = 0; i < size; ++i) out_buffer[i] = input_buffer[i];
}

void ReshapeCompute::run() {
  LOG(INFO) << "kernel run start";
  const auto start_time = RunClock::now();
  ReshapeParams* params = get_params();
  require_record(params, "Reshape");
  std::shared_ptr<Tensor> data = params->input1;
  std::shared_ptr<Tensor> shape = params->input2;
  std::shared_ptr<Tensor> out = params->output;
  require_tensor(data, "Reshape", "input1");
  require_tensor(shape, "Reshape", "input2");
  require_tensor(out, "Reshape", "output");
  // Re-shaping releases the output's buffer, which the copy would then read.
  if (out == data) refuse("Reshape", "the output tensor is the data tensor");
  const int size = data->get_size();
  const std::vector<int> shape_val = shape->get_shape();
  require_rank(shape_val, 1, "Reshape", "input2");
  require_elements(*shape, shape_val[0], "Reshape", "input2");
  float* data_buffer = float_buffer(*data);
  float* shape_buffer = float_buffer(*shape);

  reshape_func(data_buffer, shape_buffer, out, shape_val, size);
  const auto end_time = RunClock::now();
  LOG(INFO) << "Elapsed time: " << seconds_between(start_time, end_time) << " seconds";
  LOG(INFO) << "kernel run end";
}

REGISTER_KERNEL(RESHAPE, ReshapeCompute)
