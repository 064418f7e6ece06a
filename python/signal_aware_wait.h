#pragma once

#include "python/interpreter_symbols.h"

#include <pybind11/pybind11.h>

#include <chrono>

// Waits without the interpreter lock, as a lock or a join of Python's own
// does: on the main thread, the only one that runs Python's signal handlers,
// the handlers run every few milliseconds while it waits, and an exception
// that one raises (KeyboardInterrupt on Ctrl-C) ends the wait as
// pybind11::error_already_set. Other threads just wait.
//
// `finished(limit)` is called without the interpreter lock; it waits up to
// `limit` and tells whether what is awaited has happened.
//
// Not scoped releases of the lock: where CPython ends the thread as it takes
// the lock back (a daemon thread during finalisation), the unwind must not
// pass through a destructor.
namespace zorvel_python {

// Notes which thread is Python's main thread; called once, at import.
void note_main_thread();
bool on_main_thread();

template <typename Finished>
void wait_handling_signals(Finished&& finished) {
  if (!on_main_thread()) {
    PyThreadState* state = PyEval_SaveThread();
    while (!finished(std::chrono::hours(1))) {
    }
    PyEval_RestoreThread(state);
    return;
  }
  for (;;) {
    PyThreadState* state = PyEval_SaveThread();
    const bool done = finished(std::chrono::milliseconds(5));
    PyEval_RestoreThread(state);
    if (done) return;
    if (PyErr_CheckSignals() != 0) throw pybind11::error_already_set();
  }
}

}  // namespace zorvel_python
