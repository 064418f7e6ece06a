#pragma once

#include "graph/graph.h"
#include "parser/zorvel_generated.h"

// Sets the graph's input and output lists, adds every tensor in file order,
// then creates and adds every node in file order. `model` must have passed
// check_model for this graph. Throws when an allocation fails or no node
// class is registered for a node's Op; the graph may then be partly filled.
// Every node is created before the first is added, so that a failure to
// create one comes before any node has logged.
void replay_model(const zorvel_fbs::Graph& model, Graph& graph);
