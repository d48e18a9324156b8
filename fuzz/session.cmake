# Session messages: reassembly and validation over any bytes in any pieces, with the host's
# routing rules applied to everything that parses.
brindle_fuzz(session_messages SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/session_messages_fuzz.cpp DEPS brindle_net)
target_sources(session_messages PRIVATE $<TARGET_OBJECTS:brindle_test_game>)
