# The inputs the fuzz targets failed on (tests/fuzz/regressions/<target>/) replayed by GoogleTests
# in every build, through the same checks and with the same sanitizers as the targets, so that a
# fault that only a sanitizer sees still fails the test.
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)
zavix_sanitized_libraries(zavix_sanitized)

foreach(side media app)
  add_executable(${side}_fuzz_regression_tests ${CMAKE_SOURCE_DIR}/tests/${side}/fuzz_regression_test.cpp)
  target_link_libraries(${side}_fuzz_regression_tests PRIVATE zavix_sanitized_checks_${side} GTest::gtest_main)
  target_compile_definitions(${side}_fuzz_regression_tests PRIVATE
    ZAVIX_FUZZ_DIR="${CMAKE_SOURCE_DIR}/tests/fuzz")
  gtest_discover_tests(${side}_fuzz_regression_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endforeach()
