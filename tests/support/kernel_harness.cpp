/*
 * Helpers that build one operator from hand-made tensors, run its kernel with the log captured,
 * and check refusals and raw bits. make_op wires the node inside a stdout capture, so its setup
 * lines stay out of what the test sees, and then creates the kernel against the wired record.
 * expect_refused_run compares the output's bits before and after a run that must be refused.
 */
#include "tests/support/kernel_harness.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace zorvel_test {

std::shared_ptr<Tensor> make_tensor(const std::vector<int>& shape, const std::vector<float>& values) {
  auto tensor = std::make_shared<Tensor>();
  tensor->set_shape(shape);
  // Empty values leave the tensor's data as a fresh tensor has it.
  if (!values.empty()) tensor->set_data(values);
  return tensor;
}

OpUnderTest make_op(Op op, TensorList inputs, std::shared_ptr<Tensor> output, AttributeMap attrs) {
  OpUnderTest made;
  made.node = OpFactory::global().create(op);
  if (!made.node) throw std::invalid_argument("make_op: no node class is registered for the type");
  TensorList outputs;
  // A null output gives the node an empty output list, for the tests of a missing tensor.
  if (output) outputs.push_back(output);
  capture_stdout([&] {
    made.node->set_input_tensors(inputs);
    made.node->set_output_tensors(outputs);
    made.node->set_attributes(attrs);
  });
  made.kernel = made.node->create_kernel();
  return made;
}

std::string OpUnderTest::run() const {
  return capture_stdout([&] { kernel->run(); });
}

void expect_refused_run(Kernel& kernel, const std::string& op_name, const std::string& message_part) {
  Params* params = kernel.get_params();
  const std::shared_ptr<Tensor> out = params != nullptr ? params->output : nullptr;
  const std::vector<uint32_t> before = out ? bits_of(out->get_data()) : std::vector<uint32_t>{};
  std::string message;
  const std::string log = capture_stdout_of_refusal<std::invalid_argument>([&] {
    try {
      kernel.run();
    } catch (const std::invalid_argument& error) {
      message = error.what();
      throw;
    }
  });
  // rfind at position 0 is a prefix test.
  EXPECT_EQ(message.rfind(op_name + ": ", 0), 0u) << message;
  EXPECT_NE(message.find(message_part), std::string::npos) << message;
  const size_t start = log.find("] kernel run start\n");
  EXPECT_NE(start, std::string::npos) << log;
  // The only newline being the last character means the log holds exactly one line.
  EXPECT_EQ(log.find('\n'), log.size() - 1) << "more than the start line: " << log;
  if (out) {
    EXPECT_EQ(bits_of(out->get_data()), before);
  }
}

std::vector<uint32_t> bits_of(const std::vector<float>& values) {
  std::vector<uint32_t> bits(values.size());
  if (!values.empty()) std::memcpy(bits.data(), values.data(), values.size() * sizeof(float));
  return bits;
}

bool cap_address_space(size_t headroom_bytes) {
  size_t mapped_pages = 0;
  // The first field of statm is the process's total mapped size in pages; a failed read leaves 0,
  // and then no cap is set.
  std::ifstream("/proc/self/statm") >> mapped_pages;
  const rlim_t cap = mapped_pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + headroom_bytes;
  const rlimit limit{cap, cap};
  return mapped_pages > 0 && setrlimit(RLIMIT_AS, &limit) == 0;
}

}  // namespace zorvel_test
