# The engine installed into a scratch prefix and used by the README's first program
# (examples/first_program) through find_package, through pkg-config and through
# add_subdirectory of the tree; each build of it runs under Xvfb, driven from outside.
if(BRINDLE_INSTALL)
  set(first_program ${PROJECT_SOURCE_DIR}/examples/first_program)
  add_test(NAME package_consumers
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${PROJECT_BINARY_DIR} ${first_program}
      ${CMAKE_CURRENT_BINARY_DIR}/package 2
      ${CMAKE_CURRENT_SOURCE_DIR}/run_under_xvfb.sh 1024x768x24
      /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/first_program_harness.py
      --grab $<TARGET_FILE:game_window_grab> --example ${first_program})
  # The tree's build compiles the engine again, two files at a time.
  set_tests_properties(package_consumers PROPERTIES LABELS "gl;e2e" TIMEOUT 1200 PROCESSORS 2
    ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;LP_NUM_THREADS=2")
endif()

# The README's first program is the one the test above builds and runs.
add_test(NAME readme_quotes_the_files_it_names COMMAND ${PROJECT_SOURCE_DIR}/tools/check_readme_quotes.sh)
set_tests_properties(readme_quotes_the_files_it_names PROPERTIES LABELS unit TIMEOUT 30)
