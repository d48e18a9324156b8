# The game itself under Xvfb: a copy of quarnelix and its Media driven by keys from outside,
# checked by the window's pixels, the files it writes, a loopback list server and its exit.
add_executable(game_window_grab ${CMAKE_CURRENT_LIST_DIR}/game_window_grab.cpp ${CMAKE_CURRENT_LIST_DIR}/window_pixels.cpp)
target_include_directories(game_window_grab PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(game_window_grab PRIVATE X11)

# Holds a program at the first opening of a file of a given name (the harness's cue).
add_library(open_hold_shim SHARED ${CMAKE_CURRENT_LIST_DIR}/open_hold_shim.c)
target_link_libraries(open_hold_shim PRIVATE ${CMAKE_DL_LIBS})

# The cases start from the shipped media, not from the Media/ beside the game, where a player
# may have left scores.
file(GLOB game_shipped_media LIST_DIRECTORIES false CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/media/*)
set(game_test_media ${CMAKE_CURRENT_BINARY_DIR}/game_media)
add_custom_target(game_test_media ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${game_test_media}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${game_shipped_media} ${PROJECT_BINARY_DIR}/Media/mellowfin.sbx
          ${game_test_media}
  VERBATIM)
add_dependencies(game_test_media media_archive)

foreach(c offline_play online_title game_over_submission archive_only contacting_escape contacting_close_box
          killed_download name_entry_after_space damaged_media)
  add_test(NAME game_e2e_${c}
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_under_xvfb.sh 1024x768x24
            /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/game_harness.py
            --binary $<TARGET_FILE:quarnelix> --media ${game_test_media}
            --grab $<TARGET_FILE:game_window_grab> --settings ${PROJECT_SOURCE_DIR}/game/game_settings.h
            --hold-shim $<TARGET_FILE:open_hold_shim> --case ${c})
  set_tests_properties(game_e2e_${c} PROPERTIES LABELS "gl;e2e;net" TIMEOUT 200
    ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;BRINDLE_NO_DIALOGS=1;SDL_AUDIODRIVER=dummy;LP_NUM_THREADS=2")
endforeach()

# The shipped local high-score file against Python's Blowfish and the compiled local key.
add_test(NAME game_media_scores
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/game_harness.py --case shipped_scores
          --media ${PROJECT_SOURCE_DIR}/media --settings ${PROJECT_SOURCE_DIR}/game/game_settings.h
          --maker $<TARGET_FILE:make_local_scores>)
set_tests_properties(game_media_scores PROPERTIES LABELS e2e TIMEOUT 60)
