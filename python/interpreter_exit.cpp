#include "python/interpreter_exit.h"

#include "python/interpreter_symbols.h"

#include <pybind11/pybind11.h>

#include <condition_variable>
#include <mutex>

namespace py = pybind11;

namespace zorvel_python {

namespace {

struct ExitGate {
  std::mutex mutex;
  std::condition_variable lock_taken;
  bool closing = false;
  int granted = 0;  // threads allowed to take the interpreter lock that do not hold it yet
};

// Never destroyed: engine threads may still use it while the process ends.
ExitGate& exit_gate() {
  static auto* gate = new ExitGate();
  return *gate;
}

// Runs from atexit, with the interpreter lock held, before finalisation.
void close_gate() {
  ExitGate& gate = exit_gate();
  std::unique_lock<std::mutex> lock(gate.mutex);
  gate.closing = true;
  if (gate.granted == 0) return;
  lock.unlock();
  // The granted threads need the interpreter lock. Taking it back here is
  // safe: this thread runs the exit, so CPython never ends it.
  PyThreadState* state = PyEval_SaveThread();
  lock.lock();
  gate.lock_taken.wait(lock, [&gate] { return gate.granted == 0; });
  lock.unlock();
  PyEval_RestoreThread(state);
}

}  // namespace

void watch_interpreter_exit() {
  py::module_::import("atexit").attr("register")(py::cpp_function(&close_gate));
}

bool may_take_interpreter_lock() {
  ExitGate& gate = exit_gate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  if (gate.closing) return false;
  ++gate.granted;
  return true;
}

void interpreter_lock_taken() {
  ExitGate& gate = exit_gate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  --gate.granted;
  gate.lock_taken.notify_all();
}

}  // namespace zorvel_python
