/*
 * Adds two float tensors element by element. The kernel checks its record and that both inputs and
 * the output have the same element count. It then adds on the calling thread and logs the elapsed
 * time. The threaded variant splits the range with add_stretches and falls back to the calling
 * thread for any stretch whose thread does not start.
 */
#include "kernel/add_compute.h"

#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "graph/register.h"
#include "kernel/kernel_checks.h"
#include "utils/log.h"

void add_func(float* x_buffer, float* y_buffer, float* out_buffer, int start, int end) {
  for (int i = start; i < end; ++i) out_buffer[i] = x_buffer[i] + y_buffer[i];
}

std::vector<std::pair<int, int>> add_stretches(int size, uint64_t num_threads) {
  if (num_threads == 0) num_threads = 1;
  // Signed division keeps a negative size from turning into a huge chunk; every
  // stretch of a size below 1 is then empty.
  const int chunk_size = static_cast<int>(size / static_cast<int64_t>(num_threads));
  std::vector<std::pair<int, int>> stretches;
  stretches.reserve(num_threads);
  for (uint64_t i = 0; i < num_threads; ++i) {
    const int start = static_cast<int>(i) * chunk_size;
    // Example: size 10 on 3 threads gives chunk 3 and the stretches [0,3), [3,6) and [6,10).
    const int end = (i == num_threads - 1) ? size : start + chunk_size;
    stretches.emplace_back(start, end);
  }
  return stretches;
}

void add_func_multi_threads(float* x_buffer, float* y_buffer, float* out_buffer, int size) {
  const auto stretches = add_stretches(size, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  // Reserved up front: a reallocation failing with threads running would end
  // the process when the vector unwinds.
  threads.reserve(stretches.size());
  for (const auto& [start, end] : stretches) {
    try {
      threads.emplace_back(add_func, x_buffer, y_buffer, out_buffer, start, end);
    } catch (const std::system_error&) {
      add_func(x_buffer, y_buffer, out_buffer, start, end);
    }
  }
  for (auto& thread : threads) {
    if (thread.joinable()) thread.join();
  }
}

void AddCompute::run() {
  LOG(INFO) << "kernel run start";
  AddParams* params = get_params();
  require_record(params, "Add");
  auto x = params->input1;
  auto y = params->input2;
  auto out = params->output;
  // The size comes from input1, and input2 and the output must match it exactly, so inputs of
  // different shapes are not broadcast.
  const int size = require_tensor(x, "Add", "input1").get_size();
  require_elements(require_tensor(y, "Add", "input2"), size, "Add", "input2");
  require_elements(require_tensor(out, "Add", "output"), size, "Add", "output");
  float* x_buffer = float_buffer(*x);
  float* y_buffer = float_buffer(*y);
  float* out_buffer = float_buffer(*out);

  const auto start_time = RunClock::now();
  add_func(x_buffer, y_buffer, out_buffer, 0, size);
  const auto end_time = RunClock::now();
  LOG(INFO) << "Elapsed time: " << seconds_between(start_time, end_time) << " seconds";
  LOG(INFO) << "kernel run end";
}

REGISTER_KERNEL(ADD, AddCompute)
