// Writes the example model file: write_example_model PATH
#include <exception>
#include <iostream>

#include "models/example_network.h"

// Expects exactly one argument; exits with 2 on misuse, 1 when building or writing the model
// throws, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_example_model PATH" << std::endl;
    return 2;
  }
  try {
    zorvel_models::write_model_file(argv[1], zorvel_models::build_model(zorvel_models::example_network()));
  } catch (const std::exception& e) {
    std::cerr << "write_example_model: " << e.what() << std::endl;
    return 1;
  }
  return 0;
}
