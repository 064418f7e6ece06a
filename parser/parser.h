#pragma once

#include <memory>
#include <string>

#include "graph/graph.h"

// Reads the model file at `filename` and appends its tensors and nodes to
// `graph`, replacing the graph's input and output lists. The file's tensor
// indices count from the graph's first tensor, also on a second load.
//
// All or nothing, and no exception leaves the call: a file that cannot be
// opened gives "Failed to open file: <path>" on standard error; a file that
// cannot be loaded safely gives "Failed to load model: <path>: <first fault>".
// A file whose graph would need more memory than the process can have (the
// smaller of physical memory and the address-space limit) is one of these,
// refused before anything is built. In both cases the graph is left exactly as
// it was. `filename` is not changed.
void load_model(std::string& filename, std::shared_ptr<Graph> graph);
