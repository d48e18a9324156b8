# The downloaded high-score list: parse, record cap and the global table over any bytes.
brindle_fuzz(global_list SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/global_list_fuzz.cpp DEPS brindle_game)
