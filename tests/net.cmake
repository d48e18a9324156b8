# The HTTP download against Python's own servers on loopback.
add_executable(http_fetch ${CMAKE_CURRENT_SOURCE_DIR}/http_fetch.cpp)
target_link_libraries(http_fetch PRIVATE brindle_net)
add_test(NAME http_crosscheck
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/http_crosscheck.py $<TARGET_FILE:http_fetch>)
set_tests_properties(http_crosscheck PROPERTIES LABELS net TIMEOUT 120)
