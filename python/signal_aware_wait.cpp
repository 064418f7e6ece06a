/*
 * Records the ident of Python's main thread, taken from the threading module at import, so that
 * on_main_thread is a single atomic compare against the current thread.
 */
#include "python/signal_aware_wait.h"

#include <atomic>

namespace py = pybind11;

namespace zorvel_python {

namespace {

std::atomic<unsigned long> main_thread{0};

}  // namespace

void note_main_thread() {
  main_thread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
}

bool on_main_thread() { return PyThread_get_thread_ident() == main_thread; }

}  // namespace zorvel_python
