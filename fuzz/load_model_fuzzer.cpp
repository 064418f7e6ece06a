// libFuzzer target: arbitrary bytes as a model file, loaded the way load_model
// loads a file it has read, twice into one graph (so the second load's
// indices also reach tensors of the first), then prepared and run node by
// node while the run stays within a small budget. A crash, a sanitizer report,
// a leak or a verdict of the loader's verifier that FlatBuffers' own does not
// share is a finding; refusals are not, and neither is a model that is valid
// but too expensive to run here.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <vector>

#include "fuzz/run_cost.h"
#include "graph/element_count.h"
#include "graph/use_kernel.h"
#include "graph/use_op.h"
#include "parser/model_check.h"
#include "parser/model_loader.h"
#include "parser/model_verify.h"
#include "parser/zorvel_generated.h"
#include "runtime/predictor.h"

namespace {

// Every tensor gets a buffer from its shape, and under ASan gigabytes of
// buffers cost seconds of shadow memory. Such files are valid, and the
// failure of an allocation during a load has its own unit test.
constexpr int64_t kLoadElementLimit = int64_t{1} << 26;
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

bool cheap_to_load(const std::vector<uint8_t>& buffer) {
  if (!find_model_fault(buffer, 0).empty()) return true;  // refused before any allocation
  int64_t elements = 0;
  for (const zorvel_fbs::Tensor* tensor : *zorvel_fbs::GetGraph(buffer.data())->tensors()) {
    elements += count_elements(*tensor->shape()).count;
    if (elements > kLoadElementLimit) return false;
  }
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
  if (!cheap_to_load(buffer)) return 0;
  auto graph = std::make_shared<Graph>();
  if (!load_model_buffer(buffer, *graph).empty()) return 0;
  load_model_buffer(buffer, *graph);
  try {
    run_within_budget(graph, node_types(buffer, 2));
  } catch (const std::exception&) {
    // Kernels refuse records outside their limits; that is their job.
  }
  return 0;
}
