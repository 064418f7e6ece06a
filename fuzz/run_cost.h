#pragma once

#include "graph/param.h"
#include "graph/type.h"

// What running one kernel may cost, estimated from its record and from its
// tensors' shapes and contents as they are just before the run: `work` counts
// element steps (every element read or written, every term of a sum, every
// index worked out), `bytes` the memory the run obtains. An upper bound for a
// record the kernel runs; a record that it refuses may be over-estimated.
// Only the fuzz target needs this: the engine runs whatever a valid model
// asks for, however long that takes.
struct RunCost {
  double work = 0;
  double bytes = 0;
};

// `record` is the record of a node of type `op`. Where the estimate itself
// would take long, it stops once the work passes `work_limit`.
RunCost estimate_run(Op op, const Params& record, double work_limit);
