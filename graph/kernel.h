#pragma once

#include "graph/param.h"

// A compute kernel bound to one node. It borrows the node's parameter record
// (never owns it) and must not outlive that node.
class Kernel {
 public:
  Kernel() = default;
  virtual ~Kernel() = default;
  virtual void run() = 0;
  virtual void set_params(Params* params) = 0;
  virtual Params* get_params() = 0;
};
