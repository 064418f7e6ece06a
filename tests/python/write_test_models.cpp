// Writes the model files of the Python tests into a directory:
//   write_test_models DIR
//   DIR/add.zorvel      tensors a [2, 3] (input), b [2, 3] (data), a + b [2, 3] (output)
//   DIR/reshape.zorvel  x [2, 3] (input), target {3, -1} (data), reshape(x) (output)
//   DIR/network.zorvel  the example network
#include <exception>
#include <iostream>
#include <string>

#include "models/example_network.h"
#include "graph/type.h"
#include "models/model_writer.h"

namespace {

using zorvel_models::ModelDescription;

ModelDescription add_model() {
  ModelDescription model;
  model.tensors = {{{2, 3}, std::nullopt}, {{2, 3}, {{0.5f, 1.5f, -2.0f, 4.0f, 0.25f, -8.0f}}}, {{2, 3}, std::nullopt}};
  model.nodes = {{ADD, {}, {0, 1}, {2}}};
  model.inputs = {0};
  model.outputs = {2};
  return model;
}

ModelDescription reshape_model() {
  ModelDescription model;
  model.tensors = {{{2, 3}, std::nullopt}, {{2}, {{3.0f, -1.0f}}}, {{2, 3}, std::nullopt}};
  model.nodes = {{RESHAPE, {}, {0, 1}, {2}}};
  model.inputs = {0};
  model.outputs = {2};
  return model;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_test_models DIR" << std::endl;
    return 2;
  }
  const std::string dir = argv[1];
  try {
    zorvel_models::write_model_file(dir + "/add.zorvel", zorvel_models::build_model(add_model()));
    zorvel_models::write_model_file(dir + "/reshape.zorvel", zorvel_models::build_model(reshape_model()));
    zorvel_models::write_model_file(dir + "/network.zorvel", zorvel_models::build_model(zorvel_models::example_network()));
  } catch (const std::exception& e) {
    std::cerr << "write_test_models: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
