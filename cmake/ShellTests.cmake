# Unit tests of the shell's GTK-free parts and of the application's context:
# navigation rule, security policy, asset table and command bridge.
include(GoogleTest)

file(GLOB LUMID_SHELL_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/unit/shell_*.cpp")
if(LUMID_SHELL_TEST_SOURCES)
  add_executable(lumid_shell_tests ${LUMID_SHELL_TEST_SOURCES})
  target_link_libraries(lumid_shell_tests PRIVATE lumid_context lumid_commands GTest::gtest_main)
  target_compile_definitions(lumid_shell_tests PRIVATE
    LUMID_PAGE_MANIFEST="${CMAKE_BINARY_DIR}/generated/lumid/page_manifest.tsv"
    LUMID_TEST_UPDATE_ORIGIN="${LUMID_UPDATE_ORIGIN}")
  gtest_discover_tests(lumid_shell_tests)
endif()
