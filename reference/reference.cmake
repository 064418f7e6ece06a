# The plain-loop convolution and gemm that the tests compare the kernels with
# bit for bit, and that the benchmark times beside them.
add_library(zorvel_reference STATIC EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/reference/conv_gemm_reference.cpp)
target_include_directories(zorvel_reference PUBLIC ${CMAKE_SOURCE_DIR})
