/*
 * Checks behaviour shared by the kernel of every Op. The parameter record a kernel holds is a
 * pointer it borrows from its node or from set_params, and each run reads whichever record was set
 * last. run writes timestamped log lines: a start line even when refused, and start, elapsed time
 * and end when it succeeds. kAllOps lists the ops each check loops over, and kAddPrefix matches
 * the prefix of a line logged by the add kernel.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "graph/param.h"
#include "graph/register.h"
#include "tests/support/kernel_harness.h"

using namespace zorvel_test;

namespace {

// Each loop traces the op as an int, so a failure names which op broke the shared behaviour.
const Op kAllOps[] = {ADD,    CONV,   CLIP, SHAPE, GATHER, UNSQUEEZE, CONCAT, GLOBALAVERAGEPOOL,
                      RESHAPE, GEMM, CONSTANT};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Capture group 1 is the source line number in add_compute.cpp, used to check the order of the
// three log statements.
const std::string kAddPrefix =
    R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO \.\./zorvel/kernel/add_compute\.cpp:(\d+)\] )";

}  // namespace

TEST(KernelFrame, RecordIsBorrowedAsHandedIn) {
  for (Op op : kAllOps) {
    SCOPED_TRACE(static_cast<int>(op));
    auto kernel = KernelFactory::global().create(op);
    // A kernel fresh from the factory has no record until a node initialises it.
    EXPECT_EQ(kernel->get_params(), nullptr);
    auto node = OpFactory::global().create(op);
    node->init_kernel(kernel);
    Params* record = kernel->get_params();
    ASSERT_NE(record, nullptr);
    // A kernel takes its own record type only: another node of the same Op
    // provides one.
    auto other_node = OpFactory::global().create(op);
    Params* other = other_node->create_kernel()->get_params();
    ASSERT_NE(other, record);
    kernel->set_params(other);
    EXPECT_EQ(kernel->get_params(), other);
    kernel->set_params(record);
    // Once the kernel is destroyed, the node still hands the same record to a new kernel, so the
    // record outlives the kernel and stays with the node.
    kernel.reset();
    EXPECT_EQ(node->create_kernel()->get_params(), record);
  }
}

TEST(KernelFrame, RunWithoutRecordWritesStartLineThenIsRefused) {
  for (Op op : kAllOps) {
    SCOPED_TRACE(static_cast<int>(op));
    auto kernel = KernelFactory::global().create(op);
    // With no record, run logs its start line and then throws invalid_argument; exactly one line
    // is expected.
    const std::string out = capture_stdout_of_refusal<std::invalid_argument>([&] { kernel->run(); });
    EXPECT_EQ(lines_of(out).size(), 1u) << out;
    EXPECT_NE(out.find("] kernel run start\n"), std::string::npos) << out;
  }
}

TEST(KernelFrame, AddRunWritesThreeLinesInOrder) {
  auto add = make_op(ADD, {make_tensor({3}, {1, 2, 3}), make_tensor({3}, {4, 5, 6})}, make_tensor({3}));
  const std::vector<std::string> lines = lines_of(add.run());
  ASSERT_EQ(lines.size(), 3u);
  const std::regex start(kAddPrefix + "kernel run start");
  const std::regex elapsed(kAddPrefix + R"(Elapsed time: ([-+.e\d]+) seconds)");
  const std::regex end(kAddPrefix + "kernel run end");
  std::smatch first, second, third;
  ASSERT_TRUE(std::regex_match(lines[0], first, start)) << lines[0];
  ASSERT_TRUE(std::regex_match(lines[1], second, elapsed)) << lines[1];
  ASSERT_TRUE(std::regex_match(lines[2], third, end)) << lines[2];
  // Source line numbers must rise from start to elapsed to end, so the three lines come from
  // successive statements in that order.
  EXPECT_LT(std::stoi(first[1]), std::stoi(second[1]));
  EXPECT_LT(std::stoi(second[1]), std::stoi(third[1]));
  // The elapsed time is parsed as a double and must not be negative.
  EXPECT_GE(std::stod(second[2]), 0.0);
}

TEST(KernelFrame, NextRunReadsTheRecordSetLast) {
  AddParams first, second;
  first.input1 = first.input2 = make_tensor({2}, {1, 2});
  first.output = make_tensor({2}, {0, 0});
  second.input1 = second.input2 = make_tensor({2}, {10, 20});
  second.output = make_tensor({2}, {0, 0});
  auto kernel = KernelFactory::global().create(ADD);
  // The kernel only stores the pointer, so each output lands in its own record's tensor: {1, 2}
  // plus itself gives {2, 4}, and {10, 20} gives {20, 40}.
  kernel->set_params(&first);
  capture_stdout([&] { kernel->run(); });
  kernel->set_params(&second);
  capture_stdout([&] { kernel->run(); });
  EXPECT_EQ(first.output->get_data(), (std::vector<float>{2, 4}));
  EXPECT_EQ(second.output->get_data(), (std::vector<float>{20, 40}));
}
