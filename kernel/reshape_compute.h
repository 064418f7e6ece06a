#pragma once

#include <memory>
#include <vector>

#include "graph/param.h"
#include "kernel/operator_kernel.h"

class ReshapeCompute : public OperatorKernel<ReshapeParams> {
 public:
  ReshapeCompute() = default;
  void run() override;
};

// Gives `out` the shape read from shape_buffer (shape_val[0] float entries,
// each truncated toward zero; -1 becomes size divided by the product of the
// entries before it), hence a new buffer, and copies `size` values of
// input_buffer into it. Values past `size` in the new buffer are not written.
// A target that cannot be resolved is refused (std::invalid_argument) before
// `out` is changed. input_buffer must not be out's own buffer.
void reshape_func(float* input_buffer, float* shape_buffer, std::shared_ptr<Tensor>& out,
                  std::vector<int> shape_val, int size);
