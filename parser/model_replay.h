#pragma once

#include "graph/graph.h"
#include "parser/zorvel_generated.h"

// Sets the graph's input and output lists, adds every tensor in file order,
// then creates and adds every node in file order. `model` must have passed
// find_model_fault for this graph. Throws when an allocation fails or no node
// class is registered for a node's Op; the graph may then be partly filled.
void replay_model(const zorvel_fbs::Graph& model, Graph& graph);
