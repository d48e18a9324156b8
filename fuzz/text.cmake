# Text-to-number scan, URL decoding and UTF-8 folding.
brindle_fuzz(number_parse SOURCES number_parse.cpp DEPS brindle_runtime)
brindle_fuzz(url_decode SOURCES url_decode.cpp DEPS brindle_runtime)
brindle_fuzz(utf8_latin1 SOURCES utf8_latin1.cpp DEPS brindle_runtime)
