# The Python module's tests: every tests/python/test_*.py is one ctest entry,
# run with unittest under the build venv's CPython 3.13, into which the build
# has installed the wheel with pip: they import zorvel_capi exactly as a user
# of the installed wheel does.
add_executable(write_test_models ${CMAKE_SOURCE_DIR}/tests/python/write_test_models.cpp)
target_link_libraries(write_test_models PRIVATE zorvel_models)

# What the tests find through the environment: the model writer, the build
# folder (where the README's example and paths point), the wheel, and the
# pybind11 version whose conversions they check.
set(ZORVEL_PYTHON_TEST_ENVIRONMENT
  "ZORVEL_TEST_MODEL_WRITER=$<TARGET_FILE:write_test_models>"
  "ZORVEL_BUILD_DIR=${CMAKE_BINARY_DIR}"
  "ZORVEL_WHEEL=${ZORVEL_WHEEL}"
  "ZORVEL_PYBIND11_VERSION=${pybind11_VERSION}")

file(GLOB ZORVEL_PYTHON_TESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/python/test_*.py)
foreach(test_file ${ZORVEL_PYTHON_TESTS})
  get_filename_component(name ${test_file} NAME_WE)
  add_test(NAME python.${name}
           COMMAND ${ZORVEL_VENV_PYTHON} -B -m unittest -v ${name}
           WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/python)
  set_tests_properties(python.${name} PROPERTIES
    ENVIRONMENT "${ZORVEL_PYTHON_TEST_ENVIRONMENT}"
    TIMEOUT 300)
endforeach()
