# Generates parser/zorvel_generated.h from the model schema at build time, into
# the build tree; it is never part of the source tree.
find_program(ZORVEL_FLATC flatc REQUIRED)

set(ZORVEL_SCHEMA ${CMAKE_SOURCE_DIR}/parser/zorvel.fbs)
set(ZORVEL_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(ZORVEL_GENERATED_HEADER ${ZORVEL_GENERATED_DIR}/parser/zorvel_generated.h)

add_custom_command(
  OUTPUT ${ZORVEL_GENERATED_HEADER}
  COMMAND ${ZORVEL_FLATC} --cpp -o ${ZORVEL_GENERATED_DIR}/parser ${ZORVEL_SCHEMA}
  DEPENDS ${ZORVEL_SCHEMA}
  COMMENT "Generating parser/zorvel_generated.h"
  VERBATIM)
add_custom_target(zorvel_schema DEPENDS ${ZORVEL_GENERATED_HEADER})

target_sources(zorvel_engine PRIVATE ${ZORVEL_GENERATED_HEADER})
add_dependencies(zorvel_engine zorvel_schema)
target_include_directories(zorvel_engine PUBLIC ${ZORVEL_GENERATED_DIR})
