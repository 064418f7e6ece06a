#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graph/graph.h"

// What load_model does once the file is read: checks the whole buffer, then
// builds the graph from it. Returns the first fault found, or an empty string
// when the model was loaded; after a fault the graph is exactly as it was.
// Throws nothing.
//
// A model whose graph would need more than `memory_limit` bytes to build (see
// model_budget.h) is refused before anything is built; without the argument
// the limit is what this process can have (process_memory_limit).
std::string load_model_buffer(const std::vector<uint8_t>& buffer, Graph& graph);
std::string load_model_buffer(const std::vector<uint8_t>& buffer, Graph& graph, uint64_t memory_limit);
