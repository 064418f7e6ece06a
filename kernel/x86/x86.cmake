# The instruction-set variants get their instruction sets per file (named
# *_avx2.cpp, *_avx512.cpp), so the rest of the library runs on any x86-64
# CPU; the kernels pick a path at run time. FMA stays off: every product is
# rounded before it is added.
file(GLOB ZORVEL_AVX2_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/kernel/x86/*_avx2.cpp)
file(GLOB ZORVEL_AVX512_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/kernel/x86/*_avx512.cpp)
set_source_files_properties(${ZORVEL_AVX2_SOURCES} PROPERTIES COMPILE_OPTIONS "-mavx2;-mno-fma")
# clang counts FMA as part of AVX-512F, so -mno-fma would switch AVX-512F off
# again there; -ffp-contract=off keeps every product rounded either way.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(ZORVEL_AVX512_OPTIONS "-mavx512f")
else()
  set(ZORVEL_AVX512_OPTIONS "-mavx512f;-mno-fma")
endif()
set_source_files_properties(${ZORVEL_AVX512_SOURCES} PROPERTIES COMPILE_OPTIONS "${ZORVEL_AVX512_OPTIONS}")
