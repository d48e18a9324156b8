# The game's local score file: the entry checks over any lines, and the round trip of
# what they take.
brindle_fuzz(local_score_file SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/local_score_file_fuzz.cpp
  DEPS brindle_game)
