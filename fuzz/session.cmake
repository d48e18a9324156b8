# Session messages: reassembly and validation over any bytes in any pieces, with the host's
# routing rules applied to everything that parses.
brindle_fuzz(session_messages SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/session_messages_fuzz.cpp DEPS brindle_net)
# The host's connections over a stand-in network: admission, routing, queues, flush and drops,
# with the ids of players that leave told to everyone before they come back.
brindle_fuzz(session_host SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/session_host_fuzz.cpp DEPS brindle_net)
