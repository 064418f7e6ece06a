/*
 * Makes a kernel from the process-wide kernel registry and lets the node bind it to its parameter
 * record through init_kernel.
 */
#include "graph/node.h"

#include <stdexcept>
#include <string>

#include "graph/register.h"

Node::Node(Op type) : op_type_(type) {}

std::shared_ptr<Kernel> Node::create_kernel() {
  std::shared_ptr<Kernel> kernel = KernelFactory::global().create(op_type_);
  if (!kernel) {
    throw std::runtime_error("no kernel is registered for operator type " +
                             std::to_string(static_cast<int>(op_type_)));
  }
  init_kernel(kernel);
  return kernel;
}
