/*
 * Tracks the asynchronous runs under way and refuses any call that would touch something one of
 * them uses. start_run first claims the predictor's footprint, which is its own address, its
 * graph's, its nodes' and its tensors', plus each tensor buffer's address range. The run is then
 * recorded with the future that ends it. Each check reads the list through runs_under_way, which
 * first drops the runs whose future is ready. On overlap it throws std::runtime_error.
 */
#include "python/runs_under_way.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zorvel_python {

namespace {

// Objects are compared by address; the buffer ranges exist only for refuse_buffer_in_use, which is
// given an address and not a tensor.
struct Footprint {
  std::unordered_set<const void*> objects;  // the predictor, graph, nodes and tensors
  std::vector<std::pair<std::uintptr_t, std::uintptr_t>> buffers;  // [begin, end)
};

struct RunUnderWay {
  const Predictor* predictor;
  Footprint footprint;
  // Once this future is ready, the next read of the list drops the run, so it stops refusing
  // calls.
  std::shared_future<void> finished;
};

// Never destroyed: the process may end while a run is under way.
std::vector<RunUnderWay>& all_runs() {
  static auto* runs = new std::vector<RunUnderWay>();
  return *runs;
}

bool is_ready(const std::shared_future<void>& run) {
  return run.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Pruning happens on every read rather than when a run ends, since nothing here is told when an
// engine run finishes.
std::vector<RunUnderWay>& runs_under_way() {
  auto& runs = all_runs();
  if (!runs.empty()) {
    runs.erase(std::remove_if(runs.begin(), runs.end(), [](const RunUnderWay& run) { return is_ready(run.finished); }),
               runs.end());
  }
  return runs;
}

void add_tensor(Footprint& footprint, const std::shared_ptr<Tensor>& tensor) {
  // A tensor already in the set is skipped along with its buffer, so a tensor that is both in the
  // graph and among the outputs adds one range. A buffer of 6 floats at 0x1000 gives [0x1000,
  // 0x1018).
  if (!footprint.objects.insert(tensor.get()).second || tensor->get_buffer() == nullptr) return;
  auto begin = reinterpret_cast<std::uintptr_t>(tensor->get_buffer());
  footprint.buffers.emplace_back(begin, begin + static_cast<std::uintptr_t>(tensor->get_size()) * sizeof(float));
}

Footprint footprint_of(Predictor& predictor) {
  Footprint footprint;
  const Graph& graph = predictor.get_graph();
  footprint.objects.insert(&predictor);
  footprint.objects.insert(&graph);
  for (auto& node : graph.get_nodes()) footprint.objects.insert(node.get());
  for (auto& tensor : graph.get_tensors()) add_tensor(footprint, tensor);
  // A node added to another graph as well writes that graph's tensors.
  for (auto& tensor : predictor.dump_all_outputs()) add_tensor(footprint, tensor);
  return footprint;
}

bool uses(const RunUnderWay& run, const void* object) { return run.footprint.objects.count(object) != 0; }

// Only objects are compared here; two footprints count as disjoint even if their buffer ranges
// overlap.
bool shares_anything(const RunUnderWay& run, const Footprint& footprint) {
  return std::any_of(footprint.objects.begin(), footprint.objects.end(),
                     [&run](const void* object) { return uses(run, object); });
}

// The footprint of `predictor`, after checking that no run under way uses any of it.
Footprint claim(Predictor& predictor) {
  Footprint footprint = footprint_of(predictor);
  for (const RunUnderWay& run : runs_under_way()) {
    // Checked before the overlap test, so a second run of the same predictor gets its own message
    // rather than the general one.
    if (run.predictor == &predictor) {
      throw std::runtime_error("Predictor: an asynchronous run of this predictor is still under way");
    }
    if (shares_anything(run, footprint)) {
      throw std::runtime_error(
          "Predictor: an asynchronous run over this graph, or over nodes or tensors that it uses, is still under way");
    }
  }
  return footprint;
}

}  // namespace

void refuse_while_in_use(Predictor& predictor) {
  // With nothing under way it skips building the footprint, which walks every node and tensor.
  if (!runs_under_way().empty()) claim(predictor);
}

std::shared_future<void> start_run(Predictor& predictor, const std::function<std::shared_future<void>()>& start) {
  Footprint footprint = claim(predictor);
  // The run starts only after the claim has passed. If start throws, nothing is recorded and no
  // run blocks later calls.
  std::shared_future<void> finished = start();
  all_runs().push_back({&predictor, std::move(footprint), finished});
  return finished;
}

void refuse_tensor_in_use(const Tensor& tensor) {
  for (const RunUnderWay& run : runs_under_way()) {
    if (uses(run, &tensor)) throw std::runtime_error("Tensor: an asynchronous run that uses this tensor is still under way");
  }
}

void refuse_graph_in_use(const Graph& graph, const Node* node) {
  for (const RunUnderWay& run : runs_under_way()) {
    if (uses(run, &graph)) throw std::runtime_error("Graph: an asynchronous run over this graph is still under way");
    if (node != nullptr && uses(run, node)) {
      throw std::runtime_error("Graph: an asynchronous run that uses this node is still under way");
    }
  }
}

void refuse_buffer_in_use(const void* address) {
  auto at = reinterpret_cast<std::uintptr_t>(address);
  for (const RunUnderWay& run : runs_under_way()) {
    for (auto& [begin, end] : run.footprint.buffers) {
      // Ranges are half-open: with [0x1000, 0x1018), 0x1014 is refused and 0x1018 is not.
      if (begin <= at && at < end) {
        throw std::runtime_error("Graph: the capsule points into a buffer that an asynchronous run is using");
      }
    }
  }
}

}  // namespace zorvel_python
