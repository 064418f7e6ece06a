#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph/kernel.h"
#include "graph/node.h"
#include "graph/register.h"
#include "graph/tensor.h"

namespace zorvel_test {

// A tensor of the given shape; filled with `values` when they are given.
std::shared_ptr<Tensor> make_tensor(const std::vector<int>& shape, const std::vector<float>& values = {});

// One operator node built through OpFactory, wired to hand-made tensors and
// attributes, with a kernel bound to its record: inputs, record, output.
struct OpUnderTest {
  std::shared_ptr<Node> node;
  std::shared_ptr<Kernel> kernel;

  // Runs the kernel with its log lines captured; returns them.
  std::string run() const;
};

OpUnderTest make_op(Op op, TensorList inputs, std::shared_ptr<Tensor> output, AttributeMap attrs = {});

// Everything `fn` writes to standard output / standard error.
template <typename Fn>
std::string capture_stdout(Fn&& fn);
template <typename Fn>
std::string capture_stderr(Fn&& fn);

// The values of a tensor, bit for bit.
std::vector<uint32_t> bits_of(const std::vector<float>& values);

}  // namespace zorvel_test

#include "tests/support/kernel_harness_inl.h"
