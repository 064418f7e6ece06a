#pragma once

#include "python/object_casters.h"

#include <pybind11/pybind11.h>

#include <future>
#include <memory>

#include "runtime/predictor.h"

namespace zorvel_python {

// What Predictor.async_run_future gives Python. It keeps the Python Predictor
// object, and so the engine predictor, alive until the run has finished, and
// lets go of it once wait() or done() has seen the run finished. The garbage
// collector sees that reference, so a future kept on its own predictor is
// collected with it; a cycle is broken only once the run has finished.
class RunFuture {
 public:
  RunFuture(std::shared_future<void> run, pybind11::object predictor);
  // Waits for the run; without the interpreter lock unless the interpreter
  // is about to finalise.
  ~RunFuture();
  RunFuture(const RunFuture&) = delete;
  RunFuture& operator=(const RunFuture&) = delete;

  // Blocks, without the interpreter lock, until the run has finished; throws
  // the run's exception, if any, at every call. On the main thread Python's
  // signal handlers run meanwhile, and an exception from one (Ctrl-C) ends the
  // wait while the run goes on.
  void wait();
  bool done();

  // Makes the garbage collector see the predictor that a future holds; for
  // the Python class's type setup.
  static void collect_with_predictor(PyHeapTypeObject* type);

 private:
  void let_go_of_predictor();

  std::shared_future<void> run_;
  pybind11::object predictor_;
};

// Predictor.async_run_future and Predictor.async_run_callback. Both refuse to
// start while an asynchronous run uses any part of the predictor's run.
std::unique_ptr<RunFuture> start_future_run(Predictor& predictor);
void start_callback_run(Predictor& predictor, pybind11::function callback);

}  // namespace zorvel_python
