#pragma once

#include <functional>
#include <future>

#include "graph/graph.h"
#include "graph/node.h"
#include "graph/tensor.h"
#include "runtime/predictor.h"

// The asynchronous runs started from Python that have not finished yet, each
// with what it uses: its predictor, the graph, the graph's nodes and tensors,
// the output tensor of every kernel, and the tensors' buffers as they were at
// the start. Calls from Python that would run, prepare or rebind any of these,
// or read or write such a tensor, throw std::runtime_error (RuntimeError)
// before they touch anything. A run counts as finished once its future is
// ready, which is found out lazily at the next check; with no run under way
// every check costs one comparison.
//
// All of this is used under the interpreter lock only.
namespace zorvel_python {

// Throws when a run of `predictor` would share anything with a run under way.
// For prepare and run, which happen on the calling thread.
void refuse_while_in_use(Predictor& predictor);

// Checks as refuse_while_in_use, then calls start and keeps the future that it
// returns as the run's end.
std::shared_future<void> start_run(Predictor& predictor, const std::function<std::shared_future<void>()>& start);

// Throws when a run under way uses the tensor.
void refuse_tensor_in_use(const Tensor& tensor);

// Throws when a run under way uses the graph (a model loaded or a node added
// would rebind its nodes) or, if given, the node.
void refuse_graph_in_use(const Graph& graph, const Node* node = nullptr);

// Throws when the address lies in a buffer that a run under way started with.
void refuse_buffer_in_use(const void* address);

}  // namespace zorvel_python
