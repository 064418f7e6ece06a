/*
 * Builds a graph by appending tensors and wiring each node to tensors by their index. tensors_at
 * turns an index list into shared tensor pointers and checks the bounds. add_node resolves both
 * lists before it appends the node, so a bad index leaves the graph as it was.
 */
#include "graph/graph.h"

#include <stdexcept>
#include <string>

TensorList tensors_at(const std::vector<std::shared_ptr<Tensor>>& tensors,
                      const std::vector<int>& indices, const char* what) {
  TensorList picked;
  picked.reserve(indices.size());
  for (int index : indices) {
    // A negative index fails here as well as one too large: with 3 tensors, only 0, 1 and 2 pass.
    if (index < 0 || static_cast<size_t>(index) >= tensors.size()) {
      throw std::out_of_range(std::string(what) + ": tensor index " + std::to_string(index) +
                              " is outside the graph's " + std::to_string(tensors.size()) +
                              " tensors");
    }
    picked.push_back(tensors[static_cast<size_t>(index)]);
  }
  return picked;
}

TensorList Graph::pick_tensors(const std::vector<int>& indices) const {
  return tensors_at(tensors_, indices, "Graph::add_node");
}

void Graph::add_node(const std::shared_ptr<Node>& node, const std::vector<int>& inputs,
                     const std::vector<int>& outputs, AttributeMap& attrs) {
  if (!node) throw std::invalid_argument("Graph::add_node: the node is empty");
  TensorList input_tensors = pick_tensors(inputs);
  TensorList output_tensors = pick_tensors(outputs);
  nodes_.push_back(node);
  node->set_input_tensors(input_tensors);
  node->set_output_tensors(output_tensors);
  node->set_attributes(attrs);
}

void Graph::add_tensor(const std::vector<int>& shape, const void* data) {
  auto tensor = std::make_shared<Tensor>();
  tensor->set_shape(shape);
  tensor->set_rawdata(data);
  // Pushed only after set_shape returns, so a shape that throws adds no tensor.
  tensors_.push_back(std::move(tensor));
}
