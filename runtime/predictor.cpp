#include "runtime/predictor.h"

#include <cxxabi.h>

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "utils/write_line.h"

Predictor::Predictor(std::shared_ptr<Graph> graph) : graph_(std::move(graph)) {
  if (!graph_) throw std::invalid_argument("Predictor: the graph is empty");
}

Predictor::~Predictor() {
  kernels_.clear();  // kernels borrow the nodes' records: release them first
  graph_.reset();
}

void Predictor::prepare() {
  std::vector<std::shared_ptr<Node>> nodes = graph_->get_nodes();
  // Collected apart so that a node without a kernel creator leaves kernels_
  // as it was.
  std::vector<std::shared_ptr<Kernel>> created;
  created.reserve(nodes.size());
  for (auto& node : nodes) created.push_back(node->create_kernel());
  kernels_.reserve(kernels_.size() + created.size());
  kernels_.insert(kernels_.end(), created.begin(), created.end());
}

void Predictor::run() {
  for (auto& kernel : kernels_) kernel->run();
}

std::future<void> Predictor::async_run_future() {
  return std::async(std::launch::async, [this] { run(); });
}

namespace {

// Calls fn on an engine thread where nothing above could catch: a failure
// becomes one line on standard error. A forced unwind (the thread being ended,
// as the interpreter does to threads that call into it while it finalises)
// must go on unwinding, or the process aborts.
template <typename Fn>
void report_failure_of(const char* what, Fn&& fn) {
  try {
    fn();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    write_line(std::cerr, std::string("Predictor::async_run_callback: ") + what + " failed: " + e.what());
  } catch (...) {
    write_line(std::cerr, std::string("Predictor::async_run_callback: ") + what + " failed");
  }
}

}  // namespace

void Predictor::async_run_callback(std::function<void()> callback) {
  auto task = [this, callback]() {
    report_failure_of("run", [this] { run(); });
    report_failure_of("callback", callback);
  };
  std::thread(task).detach();
}

std::vector<std::shared_ptr<Tensor>> Predictor::get_input_tensors() {
  return tensors_at(graph_->get_tensors(), graph_->get_inputs(), "Predictor::get_input_tensors");
}

std::vector<std::shared_ptr<Tensor>> Predictor::get_output_tensors() {
  return tensors_at(graph_->get_tensors(), graph_->get_outputs(), "Predictor::get_output_tensors");
}

std::vector<std::shared_ptr<Tensor>> Predictor::dump_all_outputs() {
  std::vector<std::shared_ptr<Tensor>> outputs;
  for (auto& kernel : kernels_) {
    Params* params = kernel->get_params();
    if (params != nullptr && params->output) outputs.push_back(params->output);
  }
  return outputs;
}
