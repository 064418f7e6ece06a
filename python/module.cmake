# The Python extension module zorvel_capi for CPython 3.13, built into
# <build>/python/zorvel/ with run path $ORIGIN/../zorvel.libs, beside the
# oneMKL runtime in <build>/python/zorvel.libs/. python/wheel.cmake packs
# them into the wheel, the one way they are installed.

include(${CMAKE_CURRENT_LIST_DIR}/find_python313.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)

# pybind11 supports CPython 3.13 from 2.13 on. Debian 12 carries 2.10, so
# unless the machine has 2.13 or later, the headers and CMake files come from
# Debian 13's pybind11-dev (2.13.6, architecture-independent), kept in the
# build tree.
set(PYTHON_EXECUTABLE ${ZORVEL_PYTHON_EXECUTABLE})
set(PYBIND11_PYTHON_VERSION 3.13)
find_package(pybind11 2.13 CONFIG QUIET)
if(NOT pybind11_FOUND)
  zorvel_debian_package(pybind11-dev pybind11_root --release trixie)
  find_package(pybind11 2.13 CONFIG REQUIRED PATHS ${pybind11_root}/usr NO_DEFAULT_PATH)
endif()
message(STATUS "pybind11 ${pybind11_VERSION}: ${pybind11_DIR}")
find_package(OpenCL REQUIRED)

# --- the oneMKL runtime, from Debian's non-free libmkl-rt, kept in the build tree
set(ZORVEL_STAGE ${CMAKE_BINARY_DIR}/python)
set(ZORVEL_MKL_RUNTIME ${ZORVEL_STAGE}/zorvel.libs/libmkl_rt.so)
if(NOT EXISTS ${ZORVEL_MKL_RUNTIME})
  zorvel_debian_package(libmkl-rt mkl_root --component non-free)
  file(GLOB_RECURSE mkl_libraries ${mkl_root}/libmkl_rt.so*)
  list(SORT mkl_libraries)
  if(NOT mkl_libraries)
    message(FATAL_ERROR "the package libmkl-rt in ${mkl_root} holds no libmkl_rt.so")
  endif()
  list(GET mkl_libraries 0 mkl_library)
  file(REAL_PATH ${mkl_library} mkl_library)
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy ${mkl_library} ${ZORVEL_MKL_RUNTIME}
                  COMMAND_ERROR_IS_FATAL ANY)
endif()

# --- the module
file(GLOB ZORVEL_MODULE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
pybind11_add_module(zorvel_capi MODULE NO_EXTRAS ${ZORVEL_MODULE_SOURCES})
target_compile_options(zorvel_capi PRIVATE ${ZORVEL_SOURCE_PREFIX_MAP})
# The module calls no function of oneMKL or of the OpenCL loader, yet names
# both as needed libraries: --no-as-needed keeps the entries.
target_link_libraries(zorvel_capi PRIVATE
  zorvel_engine
  "-Wl,--no-as-needed" ${ZORVEL_MKL_RUNTIME} OpenCL::OpenCL "-Wl,--as-needed")
target_link_options(zorvel_capi PRIVATE
  "LINKER:--enable-new-dtags"    # a run path (DT_RUNPATH), not the older DT_RPATH
  "LINKER:--exclude-libs,ALL")   # the engine's symbols stay inside the module
set_target_properties(zorvel_capi PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${ZORVEL_STAGE}/zorvel
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN/../zorvel.libs")

include(${CMAKE_CURRENT_LIST_DIR}/wheel.cmake)

include(${CMAKE_SOURCE_DIR}/examples/examples.cmake OPTIONAL)
if(ZORVEL_BUILD_TESTS)
  include(${CMAKE_SOURCE_DIR}/tests/python/tests.cmake OPTIONAL)
endif()
