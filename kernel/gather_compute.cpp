/*
 * Carries out a Gather node, which picks slices of a data tensor along one axis at positions given
 * by a float index tensor. run() first checks the record, the axis, the element counts of the
 * indices, data and output, and every index value. gather_func then walks the output in row-major
 * order. For each position it splits the flat index into coordinates, reads the index found there
 * and forms the data position from it. Both functions use gathered_shape, so the checked output
 * size and the written layout agree.
 */
#include "kernel/gather_compute.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "graph/register.h"
#include "kernel/kernel_checks.h"
#include "utils/log.h"

namespace {

// The data's dimensions before the axis, all of the indices' dimensions, then
// the data's dimensions after the axis.
std::vector<int> gathered_shape(const std::vector<int>& data_shape, const std::vector<int>& indices_shape,
                                int gather_axis) {
  // Worked example: data [4, 5, 6], indices [2, 3] and axis 1 give [4, 2, 3, 6].
  std::vector<int> shape(data_shape.begin(), data_shape.begin() + gather_axis);
  shape.insert(shape.end(), indices_shape.begin(), indices_shape.end());
  shape.insert(shape.end(), data_shape.begin() + gather_axis + 1, data_shape.end());
  return shape;
}

// Every index, truncated toward zero, lies within the gathered dimension.
void require_indices_in(const float* indices, int64_t count, int dimension) {
  for (int64_t i = 0; i < count; ++i) {
    const double value = indices[i];
    // The bounds are tested in double before converting, and the open bounds admit exactly the
    // values whose truncation fits in an int.
    if (std::isnan(value) || value <= -2147483649.0 || value >= 2147483648.0) {
      refuse("Gather", "index " + std::to_string(i) + " does not convert to an int");
    }
    const int index = static_cast<int>(value);
    if (index < 0 || index >= dimension) {
      refuse("Gather", "index " + std::to_string(i) + " (" + std::to_string(index) +
                           ") lies outside the gathered dimension of " + std::to_string(dimension));
    }
  }
}

}  // namespace

std::vector<int> compute_strides(const std::vector<int>& shape) {
  // The last stride is 1, and each earlier stride is the next stride times the next dimension.
  // Because the loop starts at size - 2, an empty or one-dimensional shape gets strides of all
  // ones.
  std::vector<int> strides(shape.size(), 1);
  for (int i = static_cast<int>(shape.size()) - 2; i >= 0; --i) strides[i] = strides[i + 1] * shape[i + 1];
  return strides;
}

int get_flat_index(const std::vector<int>& idx, const std::vector<int>& strides) {
  int flat = 0;
  for (size_t i = 0; i < idx.size(); ++i) flat += idx[i] * strides[i];
  return flat;
}

void gather_func(float* data_buffer, float* indices_buffer, float* out_buffer, std::vector<int> axis,
                 std::vector<int> indices_shape, std::vector<int> data_shape, std::vector<int> out_shape) {
  const int gather_axis = axis[0];
  // A scalar index tensor counts as shape [1], as in run().
  if (indices_shape.empty()) indices_shape = {1};
  // The out_shape handed in is replaced, so the layout always follows the data and the indices.
  out_shape = gathered_shape(data_shape, indices_shape, gather_axis);
  // An output without elements reads and writes nothing, and the strides of
  // its shape or of the data's may then lie beyond an int.
  if (std::find(out_shape.begin(), out_shape.end(), 0) != out_shape.end()) return;

  const int ndim = static_cast<int>(out_shape.size());
  const int indices_ndim = static_cast<int>(indices_shape.size());
  const std::vector<int> data_strides = compute_strides(data_shape);
  const std::vector<int> indices_strides = compute_strides(indices_shape);
  const std::vector<int> out_strides = compute_strides(out_shape);
  int out_size = 1;
  for (int dim : out_shape) out_size *= dim;

  std::vector<int> out_idx(ndim);
  std::vector<int> indices_idx(indices_ndim);
  std::vector<int> data_idx(data_shape.size());
  // Split by the output strides: out_shape [4, 2, 3, 6] has strides 36, 18, 6, 1, so i = 40 gives
  // [1, 0, 0, 4].
  for (int i = 0; i < out_size; ++i) {
    int tmp = i;
    for (int d = 0; d < ndim; ++d) {
      out_idx[d] = tmp / out_strides[d];
      tmp = tmp % out_strides[d];
    }
    // The output coordinates from gather_axis onward, one per index dimension, locate the index to
    // read.
    for (int k = 0; k < indices_ndim; ++k) indices_idx[k] = out_idx[gather_axis + k];
    const int idx_in_axis = static_cast<int>(indices_buffer[get_flat_index(indices_idx, indices_strides)]);

    for (int d = 0; d < gather_axis; ++d) data_idx[d] = out_idx[d];
    data_idx[gather_axis] = idx_in_axis;
    // Data dimensions after the axis take the output coordinates that follow the indices' block,
    // shifted by indices_ndim - 1.
    for (size_t d = gather_axis + 1; d < data_idx.size(); ++d) data_idx[d] = out_idx[d - 1 + indices_ndim];
    const int data_flat_idx = get_flat_index(data_idx, data_strides);
    out_buffer[i] = data_buffer[data_flat_idx];
  }
}

void GatherCompute::run() {
  LOG(INFO) << "kernel run start";
  const auto start_time = RunClock::now();
  GatherParams* params = get_params();
  require_record(params, "Gather");
  std::shared_ptr<Tensor> data = params->input1;
  std::shared_ptr<Tensor> indices = params->input2;
  std::shared_ptr<Tensor> out = params->output;
  const std::vector<int> axis = params->axis;
  require_tensor(data, "Gather", "input1");
  require_tensor(indices, "Gather", "input2");
  require_tensor(out, "Gather", "output");
  const std::vector<int> data_shape = data->get_shape();
  const std::vector<int> indices_shape = indices->get_shape();
  const std::vector<int> out_shape = out->get_shape();
  float* data_buffer = float_buffer(*data);
  float* indices_buffer = float_buffer(*indices);
  float* out_buffer = float_buffer(*out);

  require_values(axis, 1, "Gather", "axis");
  require_rank(data_shape, 1, "Gather", "input1");
  const int data_ndim = static_cast<int>(data_shape.size());
  // Negative axes are refused, not counted from the end.
  if (axis[0] < 0 || axis[0] >= data_ndim) {
    refuse("Gather", "axis " + std::to_string(axis[0]) + " lies outside the data's " +
                         std::to_string(data_ndim) + " dimension(s)");
  }
  const std::vector<int> index_shape = indices_shape.empty() ? std::vector<int>{1} : indices_shape;
  const int64_t index_count = checked_count(index_shape, "Gather", "the indices' shape");
  require_elements(*indices, index_count, "Gather", "input2");
  // The data count must fit in 32 bits, because gather_func forms its strides and offsets as int.
  checked_count(data_shape, "Gather", "the data's shape");
  const std::vector<int> gathered = gathered_shape(data_shape, index_shape, axis[0]);
  const int64_t out_size = checked_count(gathered, "Gather", "the gathered shape");
  require_elements(*out, out_size, "Gather", "output");
  // Every index is checked against the gathered dimension here, because gather_func reads them
  // unchecked.
  require_indices_in(indices_buffer, index_count, data_shape[axis[0]]);

  gather_func(data_buffer, indices_buffer, out_buffer, axis, indices_shape, data_shape, out_shape);
  const auto end_time = RunClock::now();
  LOG(INFO) << "Elapsed time: " << seconds_between(start_time, end_time) << " seconds";
  LOG(INFO) << "kernel run end";
}

REGISTER_KERNEL(GATHER, GatherCompute)
