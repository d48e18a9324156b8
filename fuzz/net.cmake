# The HTTP reply reader: header end, status and body text over any bytes in any pieces.
brindle_fuzz(http_reply SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/http_reply_fuzz.cpp DEPS brindle_net)
# The reply as the download takes it: Content-Length, status and body cap over any bytes in
# any pieces.
brindle_fuzz(http_body SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/http_body_fuzz.cpp DEPS brindle_net)
