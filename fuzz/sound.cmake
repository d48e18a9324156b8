# The WAVE loader over memory blocks.
brindle_fuzz(wave_reader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wave_reader_fuzz.cpp DEPS brindle_devices)
