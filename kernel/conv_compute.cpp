/*
 * Runs a two-dimensional NCHW convolution for a Conv node. run() collects the four tensors and the
 * attribute lists. checked_geometry then refuses, through refuse(), any record whose lists,
 * shapes, channel counts or window reach break what conv_func assumes. Only after that are the
 * float buffers taken and conv_func called. conv_func rebuilds the same ConvGeometry and copies
 * any input whose memory overlaps the output, so that every input is read as it was when the call
 * began. It then hands the work to conv_dispatch.
 */
#include "kernel/conv_compute.h"

#include <cstdint>
#include <string>
#include <vector>

#include "graph/register.h"
#include "kernel/conv_geometry.h"
#include "kernel/kernel_checks.h"
#include "kernel/x86/conv_dispatch.h"
#include "utils/log.h"

namespace {

// Exactly four dimensions, not at least four: conv_geometry reads entries 0 to 3 as N, C, H, W.
void require_four_dimensions(const std::vector<int>& shape, const char* name) {
  if (shape.size() != 4) {
    refuse("Conv", std::string("the ") + name + " tensor needs 4 dimensions, has " + std::to_string(shape.size()));
  }
}

// Only the first `count` entries are examined; require_values has already made sure they exist.
void require_not_negative(const std::vector<int>& list, size_t count, const char* name) {
  for (size_t i = 0; i < count; ++i) {
    if (list[i] < 0) refuse("Conv", std::string("attribute \"") + name + "\" has a negative value");
  }
}

// The last padded row (column) that the output's windows reach lies inside
// the padded input. Without output positions or window terms in this
// direction nothing is read, and there is nothing to check.
void require_fit(int64_t outputs, int64_t stride, int64_t window, int64_t dilation, int64_t padded, const char* side) {
  if (outputs <= 0 || window <= 0) return;
  // Worked example: 3 outputs, stride 2, window 3 and dilation 1 give last = 2*2 + 2*1 = 6, so the
  // padded size must be at least 7.
  const int64_t last = (outputs - 1) * stride + (window - 1) * dilation;
  if (last >= padded) {
    refuse("Conv", std::string("the output ") + side + " " + std::to_string(outputs) + " reaches padded " + side +
                       " position " + std::to_string(last) + ", beyond the padded input's " + std::to_string(padded));
  }
}

// Everything conv_func relies on; refuses before anything is written.
ConvGeometry checked_geometry(const Tensor& weight, const Tensor& bias, const Tensor& out,
                              const std::vector<int>& dilations, const std::vector<int>& group,
                              const std::vector<int>& kernel_shape, const std::vector<int>& pads,
                              const std::vector<int>& strides, const std::vector<int>& input_shape,
                              const std::vector<int>& out_shape) {
  // Lengths are checked first, because require_not_negative and conv_geometry index these lists by
  // position.
  require_values(dilations, 2, "Conv", "dilations");
  require_values(group, 1, "Conv", "group");
  require_values(kernel_shape, 2, "Conv", "kernel_shape");
  require_values(pads, 4, "Conv", "pads");
  require_values(strides, 2, "Conv", "strides");
  require_four_dimensions(input_shape, "input");
  require_four_dimensions(out_shape, "output");
  // Checked before conv_geometry, which divides both channel counts by group[0].
  if (group[0] < 1) refuse("Conv", "attribute \"group\" must be at least 1, is " + std::to_string(group[0]));
  require_not_negative(dilations, 2, "dilations");
  require_not_negative(kernel_shape, 2, "kernel_shape");
  require_not_negative(pads, 4, "pads");
  require_not_negative(strides, 2, "strides");
  const ConvGeometry g = conv_geometry(dilations, group, kernel_shape, pads, strides, input_shape, out_shape);
  // The per-group sizes are integer quotients, so a remainder would leave channels that belong to
  // no group.
  if (g.in_channels % g.groups != 0 || g.out_channels % g.groups != 0) {
    refuse("Conv", "the channel counts " + std::to_string(g.in_channels) + " (input) and " +
                       std::to_string(g.out_channels) + " (output) are not both multiples of group " +
                       std::to_string(g.groups));
  }

  // The sums are formed in 64 bits, so two large pads cannot wrap before they are compared with
  // the int range.
  const int padded_height =
      checked_int(int64_t{g.input_height} + g.padding_up + g.padding_down, "Conv", "the padded input height");
  const int padded_width =
      checked_int(int64_t{g.input_width} + g.padding_left + g.padding_right, "Conv", "the padded input width");
  // Each count here is refused if it has a negative dimension or exceeds the 32-bit range; the
  // weight and output counts are kept for the room checks below.
  checked_count({g.batch_size, g.in_channels, padded_height, padded_width}, "Conv", "the padded input");
  checked_count({g.output_height, g.output_width}, "Conv", "the output plane");
  checked_count({g.in_group_size, g.kernel_height, g.kernel_width}, "Conv", "the terms of one output element");
  const int64_t out_count =
      checked_count({g.batch_size, g.out_channels, g.output_height, g.output_width}, "Conv", "the output");
  const int64_t weight_count =
      checked_count({g.out_channels, g.in_group_size, g.kernel_height, g.kernel_width}, "Conv", "the weight");
  require_fit(g.output_height, g.stride_height, g.kernel_height, g.dilation_h, padded_height, "height");
  require_fit(g.output_width, g.stride_width, g.kernel_width, g.dilation_w, padded_width, "width");

  // Each tensor must hold at least as many elements as conv_func reads or writes; more is allowed.
  require_elements(weight, weight_count, "Conv", "weight");
  require_elements(bias, g.out_channels, "Conv", "bias");
  require_elements(out, out_count, "Conv", "output");
  return g;
}

// Compares the byte ranges as integers, and an empty range overlaps nothing. For example, a at
// byte 100 with 4 floats spans 100..115 and b at 112 with 2 floats spans 112..119; since 100 < 120
// and 112 < 116, they overlap.
bool overlaps(const float* a, int64_t a_count, const float* b, int64_t b_count) {
  if (a_count <= 0 || b_count <= 0) return false;
  const auto a_begin = reinterpret_cast<uintptr_t>(a);
  const auto b_begin = reinterpret_cast<uintptr_t>(b);
  return a_begin < b_begin + static_cast<uintptr_t>(b_count) * sizeof(float) &&
         b_begin < a_begin + static_cast<uintptr_t>(a_count) * sizeof(float);
}

// The buffer itself, or a copy of it taken now when the output would
// overwrite it while it is still being read.
const float* read_before_writing(const float* buffer, int64_t count, const float* out, int64_t out_count,
                                 std::vector<float>& copy) {
  if (!overlaps(buffer, count, out, out_count)) return buffer;
  // The copy lives in the caller's vector, so the returned pointer stays valid only as long as
  // that vector is unchanged.
  copy.assign(buffer, buffer + count);
  return copy.data();
}

}  // namespace

void conv_func(float* input_buffer, float* weight_buffer, float* bias_buffer, float* out_buffer,
               std::vector<int> dilations, std::vector<int> group, std::vector<int> kernel_shape, std::vector<int> pads,
               std::vector<int> strides, std::vector<int> input_shape, std::vector<int> out_shape) {
  // Rebuilt from the same lists that run() checked; conv_func itself checks nothing.
  const ConvGeometry g = conv_geometry(dilations, group, kernel_shape, pads, strides, input_shape, out_shape);
  // 64-bit counts that size the overlap tests below.
  const int64_t input_count = int64_t{g.batch_size} * g.in_channels * g.input_height * g.input_width;
  const int64_t weight_count = int64_t{g.out_channels} * g.in_group_size * g.kernel_height * g.kernel_width;
  const int64_t out_count = int64_t{g.batch_size} * g.out_channels * g.output_height * g.output_width;
  // No output element: nothing to read or write, however large the batch,
  // group or window counts that would otherwise drive the loops.
  if (out_count == 0) return;
  // The copies must outlive conv_dispatch; each is filled only when its input overlaps the output.
  std::vector<float> input_copy, weight_copy, bias_copy;
  const float* input = read_before_writing(input_buffer, input_count, out_buffer, out_count, input_copy);
  const float* weight = read_before_writing(weight_buffer, weight_count, out_buffer, out_count, weight_copy);
  // The bias range is out_channels floats, one per output channel.
  const float* bias = read_before_writing(bias_buffer, g.out_channels, out_buffer, out_count, bias_copy);
  conv_dispatch(g, input, weight, bias, out_buffer);
}

// Every tensor and limit is checked before any buffer pointer is taken, so a refused record writes
// nothing.
void ConvCompute::run() {
  LOG(INFO) << "kernel run start";
  const auto start_time = RunClock::now();
  ConvParams* params = get_params();
  require_record(params, "Conv");
  auto input = params->input1;
  auto weight = params->input2;
  auto bias = params->input3;
  auto out = params->output;
  const Tensor& input_tensor = require_tensor(input, "Conv", "input");
  const Tensor& weight_tensor = require_tensor(weight, "Conv", "weight");
  const Tensor& bias_tensor = require_tensor(bias, "Conv", "bias");
  const Tensor& out_tensor = require_tensor(out, "Conv", "output");
  std::vector<int> dilations = params->dilations;
  std::vector<int> group = params->group;
  std::vector<int> kernel_shape = params->kernel_shape;
  std::vector<int> pads = params->pads;
  std::vector<int> strides = params->strides;
  // Both shapes come from the tensors themselves, not from the parameter record.
  std::vector<int> input_shape = input_tensor.get_shape();
  std::vector<int> out_shape = out_tensor.get_shape();
  checked_geometry(weight_tensor, bias_tensor, out_tensor, dilations, group, kernel_shape, pads, strides, input_shape,
                   out_shape);
  float* input_buffer = float_buffer(input_tensor);
  float* weight_buffer = float_buffer(weight_tensor);
  float* bias_buffer = float_buffer(bias_tensor);
  float* out_buffer = float_buffer(out_tensor);
  conv_func(input_buffer, weight_buffer, bias_buffer, out_buffer, dilations, group, kernel_shape, pads, strides,
            input_shape, out_shape);
  const auto end_time = RunClock::now();
  LOG(INFO) << "Elapsed time: " << seconds_between(start_time, end_time) << " seconds";
  LOG(INFO) << "kernel run end";
}

REGISTER_KERNEL(CONV, ConvCompute)
