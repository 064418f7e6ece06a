#include "fuzz/run_cost.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "kernel/x86/path_sizes.h"

namespace {

// Per run: the log lines and the checks, whatever the sizes.
constexpr double kRunOverhead = 64;
// Bytes per term of the weights that a run packs into a panel, on the widest
// path: a float for each output channel of the AVX-512 channel tiles (1x1
// convolutions, whose terms are their input channels), and a float for each
// of the gemm's columns.
constexpr double kConvPanelBytesPerTerm = sizeof(float) * kAvx512ChannelVectors * kAvx512Lanes;
constexpr double kGemmPanelBytesPerTerm = sizeof(float) * kAvx512Columns;

double size_of(const std::shared_ptr<Tensor>& tensor) { return tensor ? tensor->get_size() : 0; }

const std::vector<int>& shape_of(const std::shared_ptr<Tensor>& tensor) {
  static const std::vector<int> none;
  return tensor ? tensor->get_shape() : none;
}

// Products in floating point, 0 when any dimension is 0 or negative: the
// other dimensions of an empty tensor may multiply to infinity, and
// infinity times 0 would be NaN.
double product(std::vector<int>::const_iterator first, std::vector<int>::const_iterator last) {
  if (std::any_of(first, last, [](int dim) { return dim <= 0; })) return 0;
  double result = 1;
  for (; first != last; ++first) result *= *first;
  return result;
}
double product(const std::vector<int>& dims) { return product(dims.begin(), dims.end()); }

RunCost elementwise(double elements) { return {elements, 0}; }

// Every output element sums its window's terms, one input channel, kernel
// row and kernel column at a time; the operands may be copied once, and the
// AVX-512 channel tiles pack the weights into a panel (counted for every
// convolution). An empty output returns at once.
RunCost conv(const ConvParams& p) {
  const std::vector<int>& input = shape_of(p.input1);
  const std::vector<int>& out = shape_of(p.output);
  const double operands = size_of(p.input1) + size_of(p.input2) + size_of(p.input3) + size_of(p.output);
  RunCost cost{operands, 4 * operands};
  if (input.size() != 4 || out.size() != 4 || p.kernel_shape.size() < 2 || p.group.empty() || p.group[0] < 1) {
    return cost;
  }
  const double outputs = std::max(0.0, static_cast<double>(input[0])) * product(out.begin() + 1, out.end());
  if (outputs == 0) return cost;
  const double channels = std::max(0, input[1] / p.group[0]);
  const double window = product(p.kernel_shape.begin(), p.kernel_shape.begin() + 2);
  cost.work += outputs * std::max(1.0, channels) * std::max(1.0, window);
  cost.bytes += kConvPanelBytesPerTerm * channels * window;
  return cost;
}

// An m x n result of k terms each, in a scratch buffer of its own, with the
// weight packed into a panel. An empty result returns at once.
RunCost gemm(const GemmParams& p) {
  const std::vector<int>& input = shape_of(p.input1);
  const std::vector<int>& weight = shape_of(p.input2);
  const double operands = size_of(p.input1) + size_of(p.input2) + size_of(p.input3) + size_of(p.output);
  RunCost cost{operands, 4 * operands};
  if (input.size() < 2 || p.transB.empty()) return cost;
  const bool transposed = p.transB[0] != 0;
  if (weight.size() < (transposed ? 1u : 2u)) return cost;
  const double m = std::max(0, input[0]);
  const double k = std::max(0, input[1]);
  const double n = std::max(0, transposed ? weight[0] : weight[1]);
  if (m == 0 || n == 0) return cost;
  cost.work += m * n * std::max(1.0, k);
  cost.bytes += 4 * (m * n + m) + kGemmPanelBytesPerTerm * k;
  return cost;
}

// Every index is checked; every output element works out its position in
// the output, the indices and the data.
RunCost gather(const GatherParams& p) {
  const std::vector<int>& data = shape_of(p.input1);
  const std::vector<int>& indices = shape_of(p.input2);
  RunCost cost{size_of(p.input2), 0};
  if (p.axis.empty() || p.axis[0] < 0 || static_cast<size_t>(p.axis[0]) >= data.size()) return cost;
  const auto axis = data.begin() + p.axis[0];
  const double gathered = product(data.begin(), axis) * product(indices) * product(axis + 1, data.end());
  cost.work += gathered * static_cast<double>(data.size() + indices.size() + 1);
  return cost;
}

// Every level of the batch, channel, row and column loops counts, also where
// the levels inside it are empty: an input of no elements may still have
// 2^31 - 1 batches, or planes of 2^31 - 1 empty rows.
RunCost globalaveragepool(const GlobalaveragepoolParams& p) {
  const std::vector<int>& input = shape_of(p.input1);
  if (input.size() < 4) return {};
  double steps = 0;
  for (auto level = input.begin() + 1; level <= input.begin() + 4; ++level) steps += product(input.begin(), level);
  return elementwise(steps);
}

// The target is read entry by entry into a shape of as many dimensions, and
// the output gets a buffer for the shape's count. A -1 stands for at most the
// data's count; an entry that the kernel refuses ends the reading.
RunCost reshape(const ReshapeParams& p, double work_limit) {
  const std::vector<int>& target = shape_of(p.input2);
  const double size = size_of(p.input1);
  if (target.empty() || target[0] < 0 || target[0] > size_of(p.input2)) return {};
  const int entries = target[0];
  if (entries + size > work_limit) return {entries + size, 0};
  const float* values = static_cast<const float*>(p.input2->get_buffer());
  double count = 1;
  for (int i = 0; i < entries; ++i) {
    const float v = values[i];
    if (v == -1.0f) {
      count *= size;
    } else if (v > -1.0f && v < 2147483648.0f) {
      count *= std::trunc(v);
    } else {
      return {static_cast<double>(entries), 8.0 * entries};
    }
  }
  const double kept = count <= 2147483647.0 ? count : 0;
  return {entries + size, 8.0 * entries + 4 * kept};
}

}  // namespace

RunCost estimate_run(Op op, const Params& record, double work_limit) {
  RunCost cost;
  switch (op) {
    case ADD:
      cost = elementwise(size_of(static_cast<const AddParams&>(record).input1));
      break;
    case CONV:
      cost = conv(static_cast<const ConvParams&>(record));
      break;
    case CLIP:
      cost = elementwise(size_of(static_cast<const ClipParams&>(record).input1));
      break;
    case GATHER:
      cost = gather(static_cast<const GatherParams&>(record));
      break;
    case CONCAT: {
      const auto& inputs = static_cast<const ConcatParams&>(record).inputs;
      cost = elementwise(static_cast<double>(inputs.size()) * (1 + (inputs.empty() ? 0 : size_of(inputs[0]))));
      break;
    }
    case GLOBALAVERAGEPOOL:
      cost = globalaveragepool(static_cast<const GlobalaveragepoolParams&>(record));
      break;
    case RESHAPE:
      cost = reshape(static_cast<const ReshapeParams&>(record), work_limit);
      break;
    case GEMM:
      cost = gemm(static_cast<const GemmParams&>(record));
      break;
    case SHAPE:
    case UNSQUEEZE:
    case CONSTANT:
      // Each writes at most its output's elements.
      cost = elementwise(size_of(record.output));
      break;
  }
  cost.work += kRunOverhead;
  return cost;
}
