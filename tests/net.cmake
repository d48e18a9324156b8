# The HTTP download against Python's own servers on loopback.
add_executable(http_fetch ${CMAKE_CURRENT_SOURCE_DIR}/http_fetch.cpp)
target_link_libraries(http_fetch PRIVATE brindle_net)
add_test(NAME http_crosscheck
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/http_crosscheck.py $<TARGET_FILE:http_fetch>)
set_tests_properties(http_crosscheck PROPERTIES LABELS net TIMEOUT 120)

# A session member written from the protocol page alone, in Python, against a host of the engine.
add_executable(session_host_probe ${CMAKE_CURRENT_SOURCE_DIR}/session_host_probe.cpp)
target_link_libraries(session_host_probe PRIVATE brindle_net)
add_test(NAME session_member_crosscheck
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/session_member_crosscheck.py $<TARGET_FILE:session_host_probe>)
set_tests_properties(session_member_crosscheck PROPERTIES LABELS net TIMEOUT 120)

# Newcomers and a member's pings through connects that close or reset at once, tens of thousands
# a second: on its own, in the optimised build only, so that the flood has the cores it needs and
# no other test shares the loopback with it.
add_test(NAME session_connect_flood
  COMMAND $<TARGET_FILE:brindle_net_tests> --gtest_also_run_disabled_tests
    --gtest_filter=SessionCrowd.DISABLED_NewcomersAndMembersThroughAConnectFlood)
set_tests_properties(session_connect_flood PROPERTIES LABELS unit RUN_SERIAL TRUE TIMEOUT 300)
