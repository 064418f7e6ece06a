# The Python extension module zorvel_capi for CPython 3.13.
#
# Layout, the same in the build tree, in the build's venv and wherever it is
# installed:
#   <site>/zorvel/zorvel_capi.cpython-313-<platform>.so   run path $ORIGIN/../zorvel.libs
#   <site>/zorvel.libs/libmkl_rt.so                       oneMKL runtime, shipped with it
#   <site>/zorvel.pth                                     puts <site>/zorvel on sys.path
# so that `import zorvel_capi` works with no environment variable set.
#
# The build makes a Python 3.13 venv (standard library only) in
# <build>/venv and lays the module into it; the Python tests and the example
# run under that venv's interpreter. `cmake --install` lays the same files
# into ZORVEL_PYTHON_SITE (by default that venv's site-packages).

include(${CMAKE_CURRENT_LIST_DIR}/find_python313.cmake)

# Unpacks a Debian package into <build>/debian/<package> once, with
# scripts/fetch-debian-package.sh (extra arguments go to it), and sets
# dir_var to that directory.
function(zorvel_debian_package package dir_var)
  set(dir ${CMAKE_BINARY_DIR}/debian/${package})
  if(NOT IS_DIRECTORY ${dir})
    string(REPLACE ";" " " options "${ARGN}")
    message(STATUS "Fetching the Debian package ${package} ${options}")
    execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/fetch-debian-package.sh ${ARGN} ${package} ${dir}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "could not fetch the Debian package ${package}")
    endif()
  endif()
  set(${dir_var} ${dir} PARENT_SCOPE)
endfunction()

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

set(ZORVEL_VENV ${CMAKE_BINARY_DIR}/venv)
set(ZORVEL_VENV_PYTHON ${ZORVEL_VENV}/bin/python)
if(NOT EXISTS ${ZORVEL_VENV_PYTHON})
  execute_process(COMMAND ${ZORVEL_PYTHON_EXECUTABLE} -m venv --without-pip ${ZORVEL_VENV}
                  RESULT_VARIABLE venv_result)
  if(NOT venv_result EQUAL 0)
    message(FATAL_ERROR "could not create a Python 3.13 venv in ${ZORVEL_VENV}")
  endif()
endif()
execute_process(COMMAND ${ZORVEL_VENV_PYTHON} -c "import sysconfig; print(sysconfig.get_path('platlib'))"
                OUTPUT_VARIABLE ZORVEL_VENV_SITE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(ZORVEL_PYTHON_SITE ${ZORVEL_VENV_SITE} CACHE PATH
    "site-packages directory into which `cmake --install` lays the Python module")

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

set(ZORVEL_PTH ${ZORVEL_STAGE}/zorvel.pth)
file(WRITE ${ZORVEL_PTH} "zorvel\n")

# --- laid into the build's venv at every build
add_custom_command(TARGET zorvel_capi POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZORVEL_VENV_SITE}/zorvel ${ZORVEL_VENV_SITE}/zorvel.libs
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:zorvel_capi> ${ZORVEL_VENV_SITE}/zorvel/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZORVEL_MKL_RUNTIME} ${ZORVEL_VENV_SITE}/zorvel.libs/
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ZORVEL_PTH} ${ZORVEL_VENV_SITE}/
  VERBATIM)

install(TARGETS zorvel_capi LIBRARY DESTINATION ${ZORVEL_PYTHON_SITE}/zorvel COMPONENT python)
install(FILES ${ZORVEL_MKL_RUNTIME} DESTINATION ${ZORVEL_PYTHON_SITE}/zorvel.libs COMPONENT python)
install(FILES ${ZORVEL_PTH} DESTINATION ${ZORVEL_PYTHON_SITE} COMPONENT python)

include(${CMAKE_SOURCE_DIR}/examples/examples.cmake OPTIONAL)
if(ZORVEL_BUILD_TESTS)
  include(${CMAKE_SOURCE_DIR}/tests/python/tests.cmake OPTIONAL)
endif()
