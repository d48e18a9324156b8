# The disk stream's read-ahead against unbuffered reading and memory files.
brindle_fuzz(file_stream_ops SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/file_stream_ops_fuzz.cpp DEPS brindle_system)
