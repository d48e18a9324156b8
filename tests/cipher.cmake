# The text cipher checked against an independent Blowfish, and the checked-in start
# tables against their generator.
add_executable(cipher_cli cipher_cli.cpp)
target_link_libraries(cipher_cli PRIVATE brindle_runtime)
add_test(NAME cipher_crosscheck
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/cipher_crosscheck.py $<TARGET_FILE:cipher_cli>)
add_test(NAME blowfish_tables_current
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/make_blowfish_tables.py --check
          ${PROJECT_SOURCE_DIR}/runtime/blowfish_tables.inc)
set_tests_properties(cipher_crosscheck blowfish_tables_current PROPERTIES LABELS e2e TIMEOUT 120)
