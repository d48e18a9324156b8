brindle_fuzz(file_stream_lines SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/file_stream_lines_fuzz.cpp DEPS brindle_system)
