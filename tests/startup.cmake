# The whole program started without a display: it logs its start-up, fails to make its
# window and ends through the fatal path.
add_test(NAME startup_without_display
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/startup_test.sh $<TARGET_FILE:quarnelix>)
set_tests_properties(startup_without_display PROPERTIES LABELS e2e TIMEOUT 60)
