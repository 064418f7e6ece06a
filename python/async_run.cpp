#include "python/async_run.h"

#include <chrono>
#include <map>
#include <stdexcept>
#include <utility>

namespace py = pybind11;

namespace zorvel_python {

namespace {

// The latest asynchronous run started from Python on each predictor. Read and
// written only under the interpreter lock. Never destroyed: the process may
// end while a run is under way.
std::map<const Predictor*, std::shared_future<void>>& runs_started() {
  static auto* runs = new std::map<const Predictor*, std::shared_future<void>>();
  return *runs;
}

bool is_ready(const std::shared_future<void>& run) {
  return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The Python object that stands for `predictor`, which is the `self` of the
// method being called.
py::object python_object_of(Predictor& predictor) {
  return py::cast(&predictor, py::return_value_policy::reference);
}

// The engine callback of async_run_callback. Shared by every copy that the
// engine makes, so the Python references are released once, by whichever
// thread drops the last copy.
class PythonCallback {
 public:
  PythonCallback(py::function callable, py::object predictor)
      : callable_(std::move(callable)), predictor_(std::move(predictor)) {}

  // Without a live interpreter the references cannot be released: they are
  // left behind rather than touched.
  ~PythonCallback() {
    if (Py_IsFinalizing()) {
      callable_.release();
      predictor_.release();
      return;
    }
    py::gil_scoped_acquire gil;
    callable_ = py::object();
    predictor_ = py::object();
  }

  PythonCallback(const PythonCallback&) = delete;
  PythonCallback& operator=(const PythonCallback&) = delete;

  std::shared_future<void> finished() { return finished_.get_future().share(); }

  // Called once, on the engine's thread, after the run. The predictor is free
  // again from here on, so the callable may start the next run.
  void operator()() {
    finished_.set_value();
    if (Py_IsFinalizing()) return;
    py::gil_scoped_acquire gil;
    PyObject* result = PyObject_CallNoArgs(callable_.ptr());
    if (result == nullptr) PyErr_WriteUnraisable(callable_.ptr());
    Py_XDECREF(result);
  }

 private:
  std::promise<void> finished_;
  py::object callable_;
  py::object predictor_;
};

}  // namespace

void refuse_while_running(const Predictor& predictor) {
  auto& runs = runs_started();
  auto found = runs.find(&predictor);
  if (found == runs.end()) return;
  if (!is_ready(found->second)) {
    throw std::runtime_error("Predictor: an asynchronous run of this predictor is still under way");
  }
  runs.erase(found);
}

RunFuture::RunFuture(std::shared_future<void> run, py::object predictor)
    : run_(std::move(run)), predictor_(std::move(predictor)) {}

RunFuture::~RunFuture() {
  if (is_ready(run_)) return;
  py::gil_scoped_release no_gil;
  run_.wait();
}

void RunFuture::wait() {
  {
    py::gil_scoped_release no_gil;
    run_.wait();
  }
  run_.get();
}

bool RunFuture::done() const { return is_ready(run_); }

std::unique_ptr<RunFuture> start_future_run(Predictor& predictor) {
  refuse_while_running(predictor);
  py::object owner = python_object_of(predictor);
  std::shared_future<void> run = predictor.async_run_future().share();
  runs_started()[&predictor] = run;
  return std::make_unique<RunFuture>(run, std::move(owner));
}

void start_callback_run(Predictor& predictor, py::function callback) {
  refuse_while_running(predictor);
  auto call = std::make_shared<PythonCallback>(std::move(callback), python_object_of(predictor));
  std::shared_future<void> finished = call->finished();
  predictor.async_run_callback([call] { (*call)(); });
  runs_started()[&predictor] = finished;
}

}  // namespace zorvel_python
