#pragma once

#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "graph/graph.h"
#include "graph/kernel.h"

// Runs one graph: one kernel per node, run in node order. A predictor and its
// graph belong to one run at a time; nothing here is locked.
class Predictor {
 public:
  // Throws std::invalid_argument for an empty graph pointer.
  explicit Predictor(std::shared_ptr<Graph> graph);
  ~Predictor();
  Predictor(const Predictor&) = delete;
  Predictor& operator=(const Predictor&) = delete;

  // Appends one new kernel per node of the graph (a second call appends again).
  // When a node's kernel cannot be created (std::runtime_error), no kernel
  // is added.
  void prepare();
  // Runs every kernel in order on the calling thread; a kernel's exception
  // passes to the caller and the later kernels do not run.
  void run();
  // run() on a new thread. The task holds a plain pointer to this predictor:
  // keep it alive until the future is ready. Destroying the future waits.
  std::future<void> async_run_future();
  // run() and then callback() on a new, detached thread. Keep the predictor
  // alive until the callback has been called. An exception there (from run,
  // from the callback, or an empty callback) is written to standard error as
  // one line; the callback is still called after a failed run.
  void async_run_callback(std::function<void()> callback);

  // Shared pointers to the graph's own tensors. Throw std::out_of_range for an
  // index list entry outside the tensor list.
  std::vector<std::shared_ptr<Tensor>> get_input_tensors();
  std::vector<std::shared_ptr<Tensor>> get_output_tensors();
  // The output tensor of every kernel, in run order.
  std::vector<std::shared_ptr<Tensor>> dump_all_outputs();

  const Graph& get_graph() const { return *graph_; }

 private:
  std::shared_ptr<Graph> graph_;
  std::vector<std::shared_ptr<Kernel>> kernels_;
};
