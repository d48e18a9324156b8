# Files and system services: the INI loader and the channel line reader.
brindle_fuzz(ini_loader SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ini_loader_fuzz.cpp
  DEPS brindle_system)
brindle_fuzz(channel_lines SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/channel_lines_fuzz.cpp
  DEPS brindle_system)
# INI puts of any texts: refused, or read back as put.
brindle_fuzz(ini_put_roundtrip SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ini_put_fuzz.cpp
  DEPS brindle_system)
