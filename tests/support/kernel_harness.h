#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
// Throws std::invalid_argument for an Op without a node class.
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
// Everything `fn` writes to standard output before it throws E; a test
// failure when it returns or throws anything else.
template <typename E, typename Fn>
std::string capture_stdout_of_refusal(Fn&& fn);

// Runs `kernel`, which must refuse the run with std::invalid_argument whose
// message starts with "<op_name>: " and holds `message_part`, having written
// its start line and no other, and left its output's values as they were.
void expect_refused_run(Kernel& kernel, const std::string& op_name, const std::string& message_part = "");

// The values of a tensor, bit for bit.
std::vector<uint32_t> bits_of(const std::vector<float>& values);

// Caps the address space of the calling process at what it maps now plus
// `headroom_bytes`, so that larger buffers and new thread stacks cannot be had;
// false when the cap could not be set. Meant for the child of a death test.
// AddressSanitizer's allocator cannot live with such a cap: skip those tests
// where kCanCapAddressSpace is false.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kCanCapAddressSpace = false;
#else
inline constexpr bool kCanCapAddressSpace = true;
#endif
bool cap_address_space(size_t headroom_bytes);

// A node of an Op that has no kernel creator: creating its kernel must fail
// before init_kernel is reached.
class UnregisteredNode : public Node {
 public:
  UnregisteredNode() : Node(static_cast<Op>(11)) {}
  void set_input_tensors(TensorList&) override {}
  void set_output_tensors(TensorList&) override {}
  void set_attributes(AttributeMap&) override {}
  void init_kernel(std::shared_ptr<Kernel>) override { ADD_FAILURE() << "init_kernel reached"; }
};

}  // namespace zorvel_test

#include "tests/support/kernel_harness_inl.h"
