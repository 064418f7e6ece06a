#include "python/interpreter_exit.h"

#include "python/interpreter_symbols.h"

#include <pybind11/pybind11.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "python/signal_aware_wait.h"

namespace py = pybind11;

namespace zorvel_python {

namespace {

struct ExitGate {
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<bool> exiting{false};  // Python's exit has begun
  bool waits_interrupted = false;    // a wait at exit was ended with an exception: do not wait again
  bool closing = false;              // the gate is closed
  int granted = 0;                   // threads allowed to take the interpreter lock that do not hold it yet
  int callback_runs = 0;             // callback runs whose callback has not returned or been left
};

// Never destroyed: engine threads may still use it while the process ends.
ExitGate& exit_gate() {
  static auto* gate = new ExitGate();
  return *gate;
}

thread_local bool calling_back = false;

bool is_daemon_thread() {
  return py::module_::import("threading").attr("current_thread")().attr("daemon").cast<bool>();
}

// Waits until no callback run is under way. Called with the interpreter lock
// held, on the thread that runs Python's exit; Ctrl-C ends this wait and
// every later one.
void wait_for_callback_runs() {
  ExitGate& gate = exit_gate();
  gate.exiting = true;
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    if (gate.waits_interrupted) return;
  }
  try {
    wait_handling_signals([&gate](auto limit) {
      std::unique_lock<std::mutex> lock(gate.mutex);
      return gate.changed.wait_for(lock, limit, [&gate] { return gate.callback_runs == 0; });
    });
  } catch (...) {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.waits_interrupted = true;
    throw;
  }
}

// Closes the gate and waits until the threads already granted the lock hold it.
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
  gate.changed.wait(lock, [&gate] { return gate.granted == 0; });
  lock.unlock();
  PyEval_RestoreThread(state);
}

// The module's atexit handler: the last wait, then the gate, even when Ctrl-C
// ends the wait.
void at_exit() {
  try {
    wait_for_callback_runs();
  } catch (...) {
    close_gate();
    throw;
  }
  close_gate();
}

}  // namespace

void watch_interpreter_exit() {
  note_main_thread();
  py::module_ threading = py::module_::import("threading");
  // The hook that threading runs before joining threads; the standard
  // library's executors finish their queued work there too. Importing the
  // module while Python already exits leaves only the atexit handler.
  if (py::hasattr(threading, "_register_atexit")) {
    try {
      threading.attr("_register_atexit")(py::cpp_function(&wait_for_callback_runs));
    } catch (py::error_already_set& error) {
      if (!error.matches(PyExc_RuntimeError)) throw;
    }
  }
  py::module_::import("atexit").attr("register")(py::cpp_function(&at_exit));
}

void callback_run_starting() {
  ExitGate& gate = exit_gate();
  // Asked before the mutex is taken: it calls into Python.
  const bool from_daemon_thread = gate.exiting && !calling_back && is_daemon_thread();
  std::lock_guard<std::mutex> lock(gate.mutex);
  if (gate.closing) {
    throw std::runtime_error("Predictor.async_run_callback: Python is exiting and could no longer call the callback");
  }
  if (from_daemon_thread) {
    throw std::runtime_error("Predictor.async_run_callback: Python is exiting; daemon threads can start no more runs");
  }
  ++gate.callback_runs;
}

void callback_run_ended() {
  ExitGate& gate = exit_gate();
  std::lock_guard<std::mutex> lock(gate.mutex);
  --gate.callback_runs;
  gate.changed.notify_all();
}

CallingBack::CallingBack() { calling_back = true; }
CallingBack::~CallingBack() { calling_back = false; }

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
  gate.changed.notify_all();
}

}  // namespace zorvel_python
