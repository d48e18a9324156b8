# Every number setting of the engine and the game against the README's settings table.
add_executable(settings_tests ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp)
target_link_libraries(settings_tests PRIVATE brindle_game GTest::gtest_main)
target_compile_definitions(settings_tests PRIVATE BRINDLE_README="${PROJECT_SOURCE_DIR}/README.md")
gtest_discover_tests(settings_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
