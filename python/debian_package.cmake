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
