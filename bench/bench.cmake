# zorvel_bench: the convolution and gemm shapes of MobileNetV2 at 224x224,
# batch 1, on every instruction-set path of the CPU and on the plain-loop
# oracle. Built by CI, run by hand: build/<dir>/zorvel_bench
find_package(benchmark REQUIRED)
add_executable(zorvel_bench
  ${CMAKE_SOURCE_DIR}/bench/conv_gemm_bench.cpp
  ${CMAKE_SOURCE_DIR}/bench/peak_mul_add.cpp)
target_link_libraries(zorvel_bench PRIVATE zorvel_engine zorvel_models zorvel_reference benchmark::benchmark)

# zorvel_network_bench: a whole MobileNetV2-shaped model through
# Predictor::run, with a per-class breakdown. Run by hand:
# build/<dir>/zorvel_network_bench [--path=avx512|avx2|sse2|all]
add_executable(zorvel_network_bench ${CMAKE_SOURCE_DIR}/bench/network_bench.cpp)
target_link_libraries(zorvel_network_bench PRIVATE zorvel_engine zorvel_models)
