# The game's committed sounds and music: made by tools/make_sounds.py, loaded and decoded
# by the engine.
add_executable(game_media_tests ${CMAKE_CURRENT_LIST_DIR}/game_media_test.cpp)
target_compile_definitions(game_media_tests PRIVATE BRINDLE_MEDIA_DIR="${PROJECT_SOURCE_DIR}/media")
target_link_libraries(game_media_tests PRIVATE
  brindle_program
  GTest::gtest_main)
gtest_discover_tests(game_media_tests PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60)
add_test(NAME sounds_match_generator COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/media_sounds_check.py)
set_tests_properties(sounds_match_generator PROPERTIES LABELS unit TIMEOUT 120)
