# The maker of the shipped local high-score file media/mellowfin.ini; the tests check the
# shipped file with it, the build does not need it.
if(NOT BRINDLE_TESTS)
  return()
endif()
add_executable(make_local_scores ${CMAKE_CURRENT_LIST_DIR}/make_local_scores.cpp)
target_link_libraries(make_local_scores PRIVATE brindle_runtime)
