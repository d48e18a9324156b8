# The media decoder over bytes in memory, as audio and as video.
brindle_fuzz(media_decoder SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/media_decoder_fuzz.cpp DEPS brindle_platform)
