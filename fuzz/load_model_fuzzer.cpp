// libFuzzer target: arbitrary bytes as a model file, loaded the way load_model
// loads a file it has read, twice into one graph (so the second load's
// indices also reach tensors of the first), then prepared and run node by
// node while the run stays within a small budget. A crash, a sanitizer report,
// a leak, a verdict of the loader's verifier that FlatBuffers' own does not
// share, or a load that takes more memory at its peak than the checks
// counted for it is a finding; refusals are not, and neither is a model that
// is valid but too expensive to load or run here.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/run_cost.h"
#include "graph/use_kernel.h"
#include "graph/use_op.h"
#include "parser/model_budget.h"
#include "parser/model_check.h"
#include "parser/model_loader.h"
#include "parser/model_verify.h"
#include "parser/zorvel_generated.h"
#include "runtime/predictor.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVEL_FUZZ_HEAP_METER 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace {

// What one load may take by the checks' count: every tensor gets a buffer
// from its shape, and under ASan gigabytes of buffers cost seconds of shadow
// memory. Such files are valid, a file beyond what the process can have is
// refused by the same count, and the failure of an allocation during a load
// has its own unit test.
constexpr uint64_t kLoadByteLimit = uint64_t{1} << 28;
// What a load may hold at its peak beyond the count of what building
// allocates and what the checks hold: the graph's lists from an earlier load,
// which the load copies (with room for growth), and the buffer that the C
// library gives standard output at the first log line of the process.
constexpr int64_t kListedEntryBytes = 48;
constexpr int64_t kLoadSlackBytes = 16 << 10;
// What one run may cost, in element steps and in bytes obtained (see
// estimate_run): a few milliseconds under the sanitizers, so that the time
// goes to many different models rather than to arithmetic on a few.
constexpr double kRunWorkBudget = double{1 << 22};
constexpr double kRunByteBudget = double{1 << 26};

// The loader's verifier checks each shared part once, FlatBuffers' generated
// one follows every reference: both must accept exactly the same buffers.
// Inputs stay small, so following every reference stays cheap here.
void expect_same_verdict(const std::vector<uint8_t>& buffer) {
  if (buffer.size() >= FLATBUFFERS_MAX_BUFFER_SIZE) return;
  flatbuffers::Verifier::Options options;
  options.max_tables = std::numeric_limits<flatbuffers::uoffset_t>::max();
  flatbuffers::Verifier verifier(buffer.data(), buffer.size(), options);
  if (zorvel_fbs::VerifyGraphBuffer(verifier) != verify_model_buffer(buffer)) std::abort();
}

#ifdef ZORVEL_FUZZ_HEAP_METER
// The bytes that this thread has obtained from the allocator and not given
// back since metering started, and their peak. ASan's hooks see every
// allocation, realloc's included, and the free hook runs while the block's
// size can still be read.
struct HeapMeter {
  bool on = false;
  int64_t held = 0;
  int64_t peak = 0;
};
thread_local HeapMeter heap_meter;

void on_malloc(const volatile void*, size_t size) {
  if (!heap_meter.on) return;
  heap_meter.held += static_cast<int64_t>(size);
  heap_meter.peak = std::max(heap_meter.peak, heap_meter.held);
}

void on_free(const volatile void* block) {
  if (heap_meter.on && block != nullptr) {
    heap_meter.held -= static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(block)));
  }
}

// Once per process: each call adds another pair of hooks.
void install_heap_meter() {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  if (!installed) std::abort();
}

// The most that `work` held at once, above what was held when it started.
template <typename Work>
int64_t peak_bytes_of(Work&& work) {
  install_heap_meter();
  heap_meter = HeapMeter{true, 0, 0};
  work();
  heap_meter.on = false;
  return heap_meter.peak;
}
#else
template <typename Work>
int64_t peak_bytes_of(Work&& work) {
  work();
  return 0;
}
#endif

// Loads `buffer` into `graph` and aborts when the load held more at its peak
// than the checks counted: what building allocates, plus what the checks
// themselves hold (`check_peak`) and the copy of the graph's earlier lists.
// Returns whether the model was loaded.
bool load_within_count(const std::vector<uint8_t>& buffer, Graph& graph, const ModelCheck& check,
                       int64_t check_peak) {
  const int64_t listed = static_cast<int64_t>(graph.get_tensors().size() + graph.get_nodes().size());
  std::string fault;
  const int64_t peak = peak_bytes_of([&] { fault = load_model_buffer(buffer, graph); });
  if (!fault.empty()) return false;
  const int64_t counted = static_cast<int64_t>(check.build_bytes);  // at most kLoadByteLimit
  if (peak > counted + check_peak + listed * kListedEntryBytes + kLoadSlackBytes) std::abort();
  return true;
}

// The Op of every node of the graph: the file's nodes, once per load.
std::vector<Op> node_types(const std::vector<uint8_t>& buffer, int loads) {
  std::vector<Op> types;
  for (int load = 0; load < loads; ++load) {
    for (const zorvel_fbs::Node* node : *zorvel_fbs::GetGraph(buffer.data())->nodes()) {
      types.push_back(static_cast<Op>(static_cast<int8_t>(node->type())));
    }
  }
  return types;
}

// Inputs get fixed small whole numbers, so that a finding replays the same
// way; they also serve as gather indices and reshape targets.
void fill_inputs(const std::vector<std::shared_ptr<Tensor>>& inputs) {
  for (const auto& tensor : inputs) {
    std::vector<float> values(static_cast<size_t>(tensor->get_size()));
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 5) - 1.0f;
    tensor->set_data(values);
  }
}

// Runs the kernels in node order, as Predictor::run does, each only when the
// run so far and its own estimate stay within the budget. Shapes and reshape
// targets are known only once the nodes before have run, so each node is
// estimated just before it would run; the first one past the budget ends
// the run.
void run_within_budget(const std::shared_ptr<Graph>& graph, const std::vector<Op>& types) {
  Predictor predictor(graph);
  predictor.prepare();
  const auto inputs = predictor.get_input_tensors();
  RunCost spent;
  for (const auto& tensor : inputs) spent.work += tensor->get_size();
  if (spent.work > kRunWorkBudget) return;
  fill_inputs(inputs);
  const auto& nodes = graph->get_nodes();
  for (size_t i = 0; i < nodes.size(); ++i) {
    const std::shared_ptr<Kernel> kernel = nodes[i]->create_kernel();
    const RunCost cost = estimate_run(types[i], *kernel->get_params(), kRunWorkBudget - spent.work);
    spent.work += cost.work;
    spent.bytes += cost.bytes;
    if (!(spent.work <= kRunWorkBudget && spent.bytes <= kRunByteBudget)) break;  // NaN included
    kernel->run();
  }
  predictor.get_output_tensors();
  predictor.dump_all_outputs();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> buffer(data, data + size);
  expect_same_verdict(buffer);
  ModelCheck check;
  const int64_t check_peak = peak_bytes_of([&] { check = check_model(buffer, 0, kCountCeiling); });
  // A model with a fault, or whose graph the process could not hold, is
  // refused before anything is built.
  if (!check.fault.empty() || check.build_bytes > process_memory_limit()) {
    auto graph = std::make_shared<Graph>();
    if (load_model_buffer(buffer, *graph).empty() || !graph->get_tensors().empty()) std::abort();
    return 0;
  }
  if (check.build_bytes > kLoadByteLimit) return 0;
  auto graph = std::make_shared<Graph>();
  if (!load_within_count(buffer, *graph, check, check_peak)) return 0;
  // The second load's indices reach further, its count is the same.
  load_within_count(buffer, *graph, check, check_peak);
  try {
    run_within_budget(graph, node_types(buffer, 2));
  } catch (const std::exception&) {
    // Kernels refuse records outside their limits; that is their job.
  }
  return 0;
}
