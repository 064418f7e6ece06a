#include "parser/model_loader.h"

#include <exception>
#include <new>
#include <utility>

#include "parser/model_budget.h"
#include "parser/model_check.h"
#include "parser/model_replay.h"
#include "parser/zorvel_generated.h"

std::string load_model_buffer(const std::vector<uint8_t>& buffer, Graph& graph) {
  return load_model_buffer(buffer, graph, process_memory_limit());
}

std::string load_model_buffer(const std::vector<uint8_t>& buffer, Graph& graph, uint64_t memory_limit) {
  try {
    ModelCheck check = check_model(buffer, graph.get_tensors().size(), memory_limit);
    if (!check.fault.empty()) return std::move(check.fault);
    // The replay can still fail on an allocation, and a graph cannot drop what
    // it was given, so it runs on a copy of the graph's lists. The copy shares
    // the graph's own nodes and tensors, so the new nodes are bound to the very
    // tensors that the graph holds; the graph takes the lists over only once
    // nothing can fail any more.
    Graph loaded(graph);
    replay_model(*zorvel_fbs::GetGraph(buffer.data()), loaded);
    graph = std::move(loaded);
    return "";
  } catch (const std::bad_alloc&) {
    return "out of memory while building the graph";
  } catch (const std::exception& error) {
    return error.what();
  }
}
