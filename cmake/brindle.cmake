# A program includes <brindle/frame/screen_object.h>: in the tree through the links in
# <build>/include/brindle (cmake/package.cmake), installed from <prefix>/include. That one
# folder is all a library hands its users; the engine's headers name each other relative to
# themselves. The engine's own files, its tests and tools may also name a header from the
# top of the tree ("frame/screen_object.h"): the top-level CMakeLists.txt gives them the tree,
# and only them.
set(BRINDLE_TREE_INCLUDES $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)

# One static library per subsystem folder: every .cpp of the folder that is not a
# test. Tests sit beside the code as *_test.cpp and form one GoogleTest program.
# TEST_SUPPORT names files of tests/support/ the tests use: support that needs the operating
# system itself stays out of the engine's folders.
function(brindle_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;SOURCES_DIRS;TEST_SUPPORT" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_SOURCES_DIRS})
  set(srcs "")
  set(tests "")
  foreach(d ${dirs})
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  set(tests ${srcs})
  list(FILTER srcs EXCLUDE REGEX "_(test|testsupport)\\.cpp$")
  list(FILTER tests INCLUDE REGEX "_(test|testsupport)\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${BRINDLE_TREE_INCLUDES})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    # A subsystem whose code has not been written yet.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${BRINDLE_TREE_INCLUDES})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  list(TRANSFORM ARG_TEST_SUPPORT PREPEND ${PROJECT_SOURCE_DIR}/tests/support/)
  if(tests AND BRINDLE_TESTS)
    add_executable(${name}_tests ${tests} ${ARG_TEST_SUPPORT} $<TARGET_OBJECTS:brindle_test_scratch>)
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name}_tests
      PROPERTIES LABELS unit ENVIRONMENT "ASAN_OPTIONS=allocator_may_return_null=1:exitcode=86"
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Tests, benchmarks, fuzz targets and tools of a topic live in <folder>/<topic>.cmake.
macro(brindle_include_topics)
  file(GLOB topics CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT topics)
  foreach(t ${topics})
    include(${t})
  endforeach()
endmacro()
