add_test(NAME media_matches_generator COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/media_check.py)
set_tests_properties(media_matches_generator PROPERTIES LABELS unit TIMEOUT 60)
