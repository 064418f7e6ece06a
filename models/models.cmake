# The model builders that the tests, the benchmarks, the example and the
# fuzzer's seed writer share: the model file writer and the networks written
# with it. They use the engine's schema and nothing of the rooms that use them.
add_library(zorvel_models STATIC EXCLUDE_FROM_ALL
  ${CMAKE_SOURCE_DIR}/models/model_writer.cpp
  ${CMAKE_SOURCE_DIR}/models/mobilenet_v2_layers.cpp
  ${CMAKE_SOURCE_DIR}/models/mobilenet_v2_network.cpp
  ${CMAKE_SOURCE_DIR}/models/example_network.cpp)
target_link_libraries(zorvel_models PUBLIC zorvel_engine)
add_dependencies(zorvel_models zorvel_schema)
