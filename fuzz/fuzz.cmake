# The model loader's libFuzzer target and the tool that writes its seed
# models. scripts/fuzz.sh configures, builds and runs them; it also turns on
# ZORVEL_SANITIZE and coverage instrumentation for the whole build.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "ZORVEL_FUZZ needs clang: libFuzzer comes with it")
endif()

add_executable(load_model_fuzzer ${CMAKE_SOURCE_DIR}/fuzz/load_model_fuzzer.cpp ${CMAKE_SOURCE_DIR}/fuzz/run_cost.cpp)
target_link_libraries(load_model_fuzzer PRIVATE zorvel_engine)
target_compile_options(load_model_fuzzer PRIVATE -fsanitize=fuzzer)
target_link_options(load_model_fuzzer PRIVATE -fsanitize=fuzzer)

add_executable(write_fuzz_corpus ${CMAKE_SOURCE_DIR}/fuzz/write_corpus.cpp)
target_link_libraries(write_fuzz_corpus PRIVATE zorvel_models)
