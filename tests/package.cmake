# The engine installed into a scratch prefix and used by the examples (examples/: the
# README's first program, a lit 3D scene, a session of two processes, INI settings, a
# program's own GL) through find_package and through pkg-config, the first program made one
# file with the installed packer, and the first program built again by add_subdirectory of
# the tree; every program built is run under Xvfb and checked (tests/package_examples.py).
if(BRINDLE_INSTALL)
  set(examples ${PROJECT_SOURCE_DIR}/examples)
  add_test(NAME package_consumers
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${PROJECT_BINARY_DIR} ${examples}
      ${CMAKE_CURRENT_BINARY_DIR}/package 2
      ${CMAKE_CURRENT_SOURCE_DIR}/run_under_xvfb.sh 1024x768x24
      /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/package_examples.py
      --grab $<TARGET_FILE:game_window_grab> --examples ${examples})
  # The tree's build compiles the engine again, two files at a time.
  set_tests_properties(package_consumers PROPERTIES LABELS "gl;e2e" TIMEOUT 1200 PROCESSORS 2
    ENVIRONMENT "LIBGL_ALWAYS_SOFTWARE=1;LP_NUM_THREADS=2")
endif()

# The README's first program is the one the test above builds and runs.
add_test(NAME readme_quotes_the_files_it_names COMMAND ${PROJECT_SOURCE_DIR}/tools/check_readme_quotes.sh)
set_tests_properties(readme_quotes_the_files_it_names PROPERTIES LABELS unit TIMEOUT 30)

# Every C++ snippet of docs/ and the README compiles and links against the engine installed
# into a scratch prefix (tools/check_snippets.py).
if(BRINDLE_INSTALL)
  add_test(NAME reference_snippets_compile
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/check_snippets.py --build ${PROJECT_BINARY_DIR}
      --scratch ${CMAKE_CURRENT_BINARY_DIR}/snippets --jobs 2)
  set_tests_properties(reference_snippets_compile PROPERTIES LABELS e2e TIMEOUT 600 PROCESSORS 2)
endif()
