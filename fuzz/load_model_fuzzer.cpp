// libFuzzer target: arbitrary bytes as a model file, loaded the way load_model
// loads a file it has read, twice into one graph (so the second load's
// indices also reach tensors of the first), then prepared and run when the
// graph is small. A crash, a sanitizer report, a leak or a hang is a finding;
// refusals are not.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "graph/use_kernel.h"
#include "graph/use_op.h"
#include "parser/model_check.h"
#include "parser/model_loader.h"
#include "parser/zorvel_generated.h"
#include "runtime/predictor.h"

namespace {

// Every tensor gets a buffer from its shape, and under ASan gigabytes of
// buffers cost seconds of shadow memory. Such files are valid, and the
// failure of an allocation during a load has its own unit test.
constexpr int64_t kLoadElementLimit = int64_t{1} << 26;
// Kernels over large tensors would spend the fuzzing time on arithmetic.
constexpr int64_t kRunElementLimit = 4096;

bool cheap_to_load(const std::vector<uint8_t>& buffer) {
  if (!find_model_fault(buffer, 0).empty()) return true;  // refused before any allocation
  int64_t elements = 0;
  for (const zorvel_fbs::Tensor* tensor : *zorvel_fbs::GetGraph(buffer.data())->tensors()) {
    int64_t count = 1;
    for (int32_t dimension : *tensor->shape()) count *= dimension;
    elements += count;
  }
  return elements <= kLoadElementLimit;
}

bool small_enough_to_run(const Graph& graph) {
  int64_t elements = 0;
  for (const auto& tensor : graph.get_tensors()) elements += tensor->get_size();
  return elements <= kRunElementLimit;
}

// Inputs get fixed small whole numbers, so that a finding replays the same
// way; they also serve as gather indices and reshape targets.
void fill_inputs(Predictor& predictor) {
  for (const auto& tensor : predictor.get_input_tensors()) {
    std::vector<float> values(static_cast<size_t>(tensor->get_size()));
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 5) - 1.0f;
    tensor->set_data(values);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> buffer(data, data + size);
  if (!cheap_to_load(buffer)) return 0;
  auto graph = std::make_shared<Graph>();
  if (!load_model_buffer(buffer, *graph).empty()) return 0;
  load_model_buffer(buffer, *graph);
  if (!small_enough_to_run(*graph)) return 0;
  try {
    Predictor predictor(graph);
    predictor.prepare();
    fill_inputs(predictor);
    predictor.run();
    predictor.get_output_tensors();
    predictor.dump_all_outputs();
  } catch (const std::exception&) {
    // Kernels refuse records outside their limits; that is their job.
  }
  return 0;
}
