# The example model, written at build time by the project's own model writer,
# for examples/run_model.py (scripts/run-example.sh runs the two together).
add_executable(write_example_model ${CMAKE_SOURCE_DIR}/examples/write_example_model.cpp)
target_link_libraries(write_example_model PRIVATE zorvel_models)

set(ZORVEL_EXAMPLE_MODEL ${CMAKE_BINARY_DIR}/examples/example.zorvel)
add_custom_command(
  OUTPUT ${ZORVEL_EXAMPLE_MODEL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/examples
  COMMAND write_example_model ${ZORVEL_EXAMPLE_MODEL}
  DEPENDS write_example_model
  COMMENT "Writing the example model"
  VERBATIM)
add_custom_target(zorvel_example_model ALL DEPENDS ${ZORVEL_EXAMPLE_MODEL})
