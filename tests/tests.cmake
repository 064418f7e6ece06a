# Every tests/test_*.cpp is one GoogleTest program; every test in it is one
# ctest entry.
find_package(GTest REQUIRED)
include(GoogleTest)

file(GLOB ZORVEL_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(zorvel_test_support OBJECT ${ZORVEL_TEST_SUPPORT_SOURCES})
target_link_libraries(zorvel_test_support PUBLIC zorvel_engine GTest::gtest)

file(GLOB ZORVEL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/test_*.cpp)
foreach(source ${ZORVEL_TEST_SOURCES})
  get_filename_component(name ${source} NAME_WE)
  add_executable(${name} ${source} $<TARGET_OBJECTS:zorvel_test_support>)
  target_link_libraries(${name} PRIVATE zorvel_engine zorvel_models zorvel_reference GTest::gtest GTest::gtest_main)
  target_compile_options(${name} PRIVATE ${ZORVEL_SOURCE_PREFIX_MAP})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
endforeach()
