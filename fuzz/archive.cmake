# The media archive: lookups over any archive bytes, and entry unpacking with any declared size.
brindle_fuzz(archive_resolve SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/archive_resolve_fuzz.cpp
  DEPS brindle_system)
brindle_fuzz(archive_decode SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/archive_decode_fuzz.cpp
  DEPS brindle_system)
