#include "python/async_run.h"

#include <chrono>
#include <utility>

#include "python/interpreter_exit.h"
#include "python/runs_under_way.h"
#include "python/signal_aware_wait.h"

namespace py = pybind11;

namespace zorvel_python {

namespace {

bool is_ready(const std::shared_future<void>& run) {
  return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The Python object that stands for `predictor`, which is the `self` of the
// method being called.
py::object python_object_of(Predictor& predictor) {
  return py::cast(&predictor, py::return_value_policy::reference);
}

// Drops the reference under the interpreter lock. The object is emptied
// first, so that if CPython ends the thread inside the release (a __del__
// that waits), the reference is not dropped twice.
void release(py::object& object) {
  PyObject* reference = object.release().ptr();
  Py_XDECREF(reference);
}

// The engine callback of async_run_callback. Shared by every copy that the
// engine makes. The Python references are dropped on the engine's thread
// right after the call, under the interpreter lock; when the interpreter is
// closing, or ends the thread during the call, they are left behind instead,
// so that nothing on the thread's way out touches Python. The callback run
// that it belongs to ends when the call does (callback_run_ended), however
// it ends.
class PythonCallback {
 public:
  PythonCallback(py::function callable, py::object predictor)
      : callable_(std::move(callable)), predictor_(std::move(predictor)) {}

  // Reached with references still held only when the engine could not start
  // its thread: then on the calling Python thread, with the lock held.
  ~PythonCallback() = default;

  PythonCallback(const PythonCallback&) = delete;
  PythonCallback& operator=(const PythonCallback&) = delete;

  std::shared_future<void> finished() { return finished_.get_future().share(); }

  // Called once, on the engine's thread, after the run. The predictor is free
  // again from here on, so the callable may start the next run.
  void operator()() {
    finished_.set_value();
    CallbackRunEnds callback_run_ends;
    if (!may_take_interpreter_lock()) return abandon();
    // When CPython ends this thread during the call (a forced unwind: the
    // interpreter is finalising), the references still held are left behind
    // on the way out; after a normal return there are none left.
    AbandonOnExit abandon_on_exit{this};
    PyGILState_STATE state = PyGILState_Ensure();
    interpreter_lock_taken();
    {
      CallingBack calling_back;
      PyObject* result = PyObject_CallNoArgs(callable_.ptr());
      if (result == nullptr) PyErr_WriteUnraisable(callable_.ptr());
      Py_XDECREF(result);
    }
    release(callable_);
    release(predictor_);
    PyGILState_Release(state);
  }

 private:
  struct AbandonOnExit {
    PythonCallback* callback;
    ~AbandonOnExit() { callback->abandon(); }
  };
  struct CallbackRunEnds {
    ~CallbackRunEnds() { callback_run_ended(); }
  };

  void abandon() {
    callable_.release();
    predictor_.release();
  }

  std::promise<void> finished_;
  py::object callable_;
  py::object predictor_;
};

}  // namespace

RunFuture::RunFuture(std::shared_future<void> run, py::object predictor)
    : run_(std::move(run)), predictor_(std::move(predictor)) {}

RunFuture::~RunFuture() {
  if (is_ready(run_)) return;
  if (!may_take_interpreter_lock()) {
    // The run needs no lock, so holding it while waiting cannot deadlock.
    run_.wait();
    return;
  }
  PyThreadState* state = PyEval_SaveThread();
  run_.wait();
  PyEval_RestoreThread(state);
  interpreter_lock_taken();
}

void RunFuture::wait() {
  wait_handling_signals([this](auto limit) { return run_.wait_for(limit) == std::future_status::ready; });
  let_go_of_predictor();
  run_.get();
}

bool RunFuture::done() {
  if (!is_ready(run_)) return false;
  let_go_of_predictor();
  return true;
}

void RunFuture::let_go_of_predictor() { release(predictor_); }

void RunFuture::collect_with_predictor(PyHeapTypeObject* heap_type) {
  PyTypeObject* type = &heap_type->ht_type;
  type->tp_flags |= Py_TPFLAGS_HAVE_GC;
  type->tp_traverse = [](PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    if (RunFuture* future = constructed_instance<RunFuture>(self)) Py_VISIT(future->predictor_.ptr());
    return 0;
  };
  // While the run is under way the predictor must stay: the cycle is then
  // broken elsewhere (the predictor's dict lets go of the future, whose
  // destructor waits for the run), or at a later collection.
  type->tp_clear = [](PyObject* self) {
    RunFuture* future = constructed_instance<RunFuture>(self);
    if (future != nullptr) future->done();
    return 0;
  };
}

std::unique_ptr<RunFuture> start_future_run(Predictor& predictor) {
  py::object owner = python_object_of(predictor);
  std::shared_future<void> run = start_run(predictor, [&predictor] { return predictor.async_run_future().share(); });
  return std::make_unique<RunFuture>(run, std::move(owner));
}

void start_callback_run(Predictor& predictor, py::function callback) {
  callback_run_starting();
  bool handed_to_the_engine = false;
  try {
    auto call = std::make_shared<PythonCallback>(std::move(callback), python_object_of(predictor));
    start_run(predictor, [&predictor, &call, &handed_to_the_engine] {
      std::shared_future<void> finished = call->finished();
      predictor.async_run_callback([call] { (*call)(); });
      handed_to_the_engine = true;
      return finished;
    });
  } catch (...) {
    if (!handed_to_the_engine) callback_run_ended();
    throw;
  }
}

}  // namespace zorvel_python
