# The engine installed into a scratch prefix and used by another program through
# find_package, through pkg-config and through add_subdirectory of the tree.
if(BRINDLE_INSTALL)
  add_test(NAME package_consumers
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${PROJECT_BINARY_DIR}
      ${CMAKE_CURRENT_SOURCE_DIR}/package_consumer ${CMAKE_CURRENT_BINARY_DIR}/package 2)
  # The tree's build compiles the engine again, two files at a time.
  set_tests_properties(package_consumers PROPERTIES LABELS e2e TIMEOUT 1200 PROCESSORS 2)
endif()
