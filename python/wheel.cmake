# The wheel, zorvel-<version>-<python>-<abi>-<platform>.whl in <build>/dist,
# and the build's own CPython 3.13 venv, <build>/venv, into which the build
# installs it with pip; the Python tests and the example run there.
#
# The wheel holds
#   zorvel/zorvel_capi.cpython-313-<platform>.so   run path $ORIGIN/../zorvel.libs
#   zorvel/__init__.py        `from zorvel import zorvel_capi` gives the same module
#   zorvel.libs/libmkl_rt.so  the oneMKL runtime, shipped with the module
#   zorvel.pth                puts <site>/zorvel on sys.path, so that
#                             `import zorvel_capi` needs no environment variable
#   zorvel-<version>.dist-info/METADATA, WHEEL, RECORD
# The tag is the build interpreter's own: its version, its ABI and its
# platform as sysconfig names it (linux_x86_64); no manylinux promise.

execute_process(
  COMMAND ${ZORVEL_PYTHON_EXECUTABLE} -c
          "import sys, sysconfig; v = f'cp{sys.version_info[0]}{sys.version_info[1]}'; \
print(v, v + sys.abiflags, sysconfig.get_platform().replace('-', '_').replace('.', '_'), sep='-')"
  OUTPUT_VARIABLE ZORVEL_WHEEL_TAG OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(ZORVEL_WHEEL ${CMAKE_BINARY_DIR}/dist/zorvel-${PROJECT_VERSION}-${ZORVEL_WHEEL_TAG}.whl)

set(ZORVEL_PTH ${ZORVEL_STAGE}/zorvel.pth)
file(CONFIGURE OUTPUT ${ZORVEL_PTH} CONTENT "zorvel\n")
set(ZORVEL_PACKAGE_INIT ${CMAKE_CURRENT_LIST_DIR}/zorvel/__init__.py)
set(ZORVEL_WRITE_WHEEL ${CMAKE_CURRENT_LIST_DIR}/write_wheel.py)

add_custom_command(
  OUTPUT ${ZORVEL_WHEEL}
  COMMAND ${ZORVEL_PYTHON_EXECUTABLE} ${ZORVEL_WRITE_WHEEL} ${ZORVEL_WHEEL}
          --summary "A small CPU inference engine for neural networks: the module zorvel_capi"
          --requires-python "==3.13.*"
          zorvel/$<TARGET_FILE_NAME:zorvel_capi>=$<TARGET_FILE:zorvel_capi>
          zorvel/__init__.py=${ZORVEL_PACKAGE_INIT}
          zorvel.libs/libmkl_rt.so=${ZORVEL_MKL_RUNTIME}
          zorvel.pth=${ZORVEL_PTH}
  DEPENDS zorvel_capi ${ZORVEL_PACKAGE_INIT} ${ZORVEL_MKL_RUNTIME} ${ZORVEL_PTH} ${ZORVEL_WRITE_WHEEL}
  COMMENT "Writing the wheel dist/zorvel-${PROJECT_VERSION}-${ZORVEL_WHEEL_TAG}.whl"
  VERBATIM)
add_custom_target(zorvel_wheel ALL DEPENDS ${ZORVEL_WHEEL})

# --- the build's venv, with pip (from CPython's own ensurepip: offline)
set(ZORVEL_VENV ${CMAKE_BINARY_DIR}/venv)
set(ZORVEL_VENV_PYTHON ${ZORVEL_VENV}/bin/python)
if(NOT EXISTS ${ZORVEL_VENV}/bin/pip)
  execute_process(COMMAND ${ZORVEL_PYTHON_EXECUTABLE} -m venv --clear ${ZORVEL_VENV}
                  RESULT_VARIABLE venv_result)
  if(NOT venv_result EQUAL 0)
    message(FATAL_ERROR "could not create a Python 3.13 venv with pip in ${ZORVEL_VENV}")
  endif()
endif()

# The stamp lies inside the venv: a venv made anew gets the wheel again.
set(ZORVEL_VENV_STAMP ${ZORVEL_VENV}/zorvel-wheel-installed)
add_custom_command(
  OUTPUT ${ZORVEL_VENV_STAMP}
  COMMAND ${ZORVEL_VENV_PYTHON} -m pip install --quiet --no-index --disable-pip-version-check
          --force-reinstall ${ZORVEL_WHEEL}
  COMMAND ${CMAKE_COMMAND} -E touch ${ZORVEL_VENV_STAMP}
  DEPENDS ${ZORVEL_WHEEL}
  COMMENT "Installing the wheel into venv with pip"
  VERBATIM)
add_custom_target(zorvel_venv ALL DEPENDS ${ZORVEL_VENV_STAMP})

# Installing is pip's work: it lays the files out by the target environment's
# own scheme and records them, so that `pip uninstall zorvel` removes them.
# Files copied by `cmake --install` would be unknown to pip, so it refuses
# rather than do nothing.
install(CODE "message(FATAL_ERROR \"Zorvel is installed from its wheel, with pip: \
<python3.13> -m pip install --no-index ${ZORVEL_WHEEL} \
(add --prefix DIR to install under DIR)\")")
