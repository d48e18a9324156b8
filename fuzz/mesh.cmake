# The .ddd model readers over memory blocks, with the mesh preparation after them.
# Seeds come from tools/ddd_fixtures.py.
foreach(target ddd_binary_reader ddd_text_reader)
  brindle_fuzz(${target} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${target}_fuzz.cpp DEPS brindle_render3d)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:brindle_test_game>)
endforeach()
