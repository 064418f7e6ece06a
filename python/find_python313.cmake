# Sets ZORVEL_PYTHON_EXECUTABLE to a CPython 3.13 interpreter: the one given on
# the command line, else the newest 3.13 that pyenv has, else a python3.13 on
# the PATH.

function(zorvel_is_python313 candidate result)
  execute_process(
    COMMAND ${candidate} -c "import sys; print(sys.executable); sys.exit(sys.version_info[:2] != (3, 13))"
    OUTPUT_VARIABLE executable OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0)
    set(${result} ${executable} PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

if(NOT ZORVEL_PYTHON_EXECUTABLE)
  set(candidates)
  find_program(ZORVEL_PYENV pyenv)
  if(ZORVEL_PYENV)
    execute_process(COMMAND ${ZORVEL_PYENV} root OUTPUT_VARIABLE pyenv_root
                    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0)
      file(GLOB pyenv_pythons "${pyenv_root}/versions/3.13.*/bin/python3.13")
      list(SORT pyenv_pythons COMPARE NATURAL ORDER DESCENDING)
      list(APPEND candidates ${pyenv_pythons})
    endif()
  endif()
  find_program(ZORVEL_PATH_PYTHON313 python3.13)
  if(ZORVEL_PATH_PYTHON313)
    list(APPEND candidates ${ZORVEL_PATH_PYTHON313})
  endif()
  foreach(candidate IN LISTS candidates)
    zorvel_is_python313(${candidate} found)
    if(found)
      set(ZORVEL_PYTHON_EXECUTABLE ${found} CACHE FILEPATH "CPython 3.13 interpreter")
      break()
    endif()
  endforeach()
endif()

if(ZORVEL_PYTHON_EXECUTABLE)
  zorvel_is_python313(${ZORVEL_PYTHON_EXECUTABLE} found)
  if(NOT found)
    message(FATAL_ERROR "ZORVEL_PYTHON_EXECUTABLE=${ZORVEL_PYTHON_EXECUTABLE} is not a CPython 3.13")
  endif()
else()
  message(FATAL_ERROR "no CPython 3.13 found: install one with pyenv, put python3.13 on the "
                      "PATH or pass -DZORVEL_PYTHON_EXECUTABLE=/path/to/python3.13")
endif()
message(STATUS "CPython 3.13: ${ZORVEL_PYTHON_EXECUTABLE}")
