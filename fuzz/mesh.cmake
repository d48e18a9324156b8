# The .ddd model readers over memory blocks, with the mesh preparation and the shadow
# adjacency after them.
# Seeds come from tools/ddd_fixtures.py.
foreach(target ddd_binary_reader ddd_text_reader)
  brindle_fuzz(${target} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${target}_fuzz.cpp
    ${PROJECT_SOURCE_DIR}/render3d/shadow_volumes_testsupport.cpp DEPS brindle_render3d)
endforeach()
