# zorvel_bench: the convolution and gemm shapes of MobileNetV2 at 224x224,
# batch 1, on every instruction-set path of the CPU and on the plain-loop
# oracle. Built by CI, run by hand: build/<dir>/zorvel_bench
find_package(benchmark REQUIRED)
add_executable(zorvel_bench
  ${CMAKE_SOURCE_DIR}/bench/conv_gemm_bench.cpp
  ${CMAKE_SOURCE_DIR}/bench/mobilenet_v2_layers.cpp
  ${CMAKE_SOURCE_DIR}/bench/peak_mul_add.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/conv_gemm_reference.cpp)
target_include_directories(zorvel_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(zorvel_bench PRIVATE zorvel_engine benchmark::benchmark)
