# The object-set loader over memory blocks.
brindle_fuzz(object_set_loader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/object_set_loader_fuzz.cpp DEPS brindle_render3d)
