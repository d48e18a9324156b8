# Media archives made by the packer: read back by the engine and by Python, and an archive
# appended to a program and found from the program itself.
set(archive_fixture ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/archive)
file(GLOB archive_fixture_files CONFIGURE_DEPENDS ${archive_fixture}/*)
set(archive_start ${CMAKE_CURRENT_BINARY_DIR}/archive_fixture.sbx)
set(archive_end ${CMAKE_CURRENT_BINARY_DIR}/archive_fixture_end.sbx)
add_custom_command(OUTPUT ${archive_start} ${archive_end}
  COMMAND $<TARGET_FILE:sbx_pack> ${archive_fixture} ${archive_start}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${archive_end}
  COMMAND $<TARGET_FILE:sbx_pack> --append ${archive_end} ${archive_fixture}
  DEPENDS sbx_pack ${archive_fixture_files} VERBATIM)

add_executable(archive_pack_tests ${CMAKE_CURRENT_SOURCE_DIR}/archive_pack_test.cpp)
target_link_libraries(archive_pack_tests PRIVATE brindle_system GTest::gtest_main)
target_compile_definitions(archive_pack_tests PRIVATE SBX_PACK="$<TARGET_FILE:sbx_pack>"
  UNPACK_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/archive_unpack.py")
add_dependencies(archive_pack_tests sbx_pack)
gtest_discover_tests(archive_pack_tests PROPERTIES LABELS e2e DISCOVERY_TIMEOUT 60)

# The probe, and a copy of it with the end-relative fixture appended.
add_executable(archive_probe ${CMAKE_CURRENT_SOURCE_DIR}/archive_probe.cpp)
target_link_libraries(archive_probe PRIVATE brindle_system)
set(archive_probe_media ${CMAKE_CURRENT_BINARY_DIR}/archive_probe_media)
add_custom_command(OUTPUT ${archive_probe_media}
  COMMAND sh -c "cat \"$1\" \"$2\" > \"$3\" && chmod +x \"$3\"" sh $<TARGET_FILE:archive_probe> ${archive_end}
    ${archive_probe_media}
  DEPENDS archive_probe ${archive_end} VERBATIM)
add_custom_target(archive_fixtures ALL DEPENDS ${archive_start} ${archive_end} ${archive_probe_media})

add_test(NAME archive_appended_to_program COMMAND ${archive_probe_media}
  SMALFONT.PNG ${archive_fixture}/SMALFONT.PNG media/smalfont.png ${archive_fixture}/SMALFONT.PNG
  SHIP.PNG ${archive_fixture}/ship.png Music.mp3 ${archive_fixture}/Music.mp3
  readme.txt ${archive_fixture}/readme.txt empty.dat ${archive_fixture}/empty.dat)
add_test(NAME archive_program_without_archive COMMAND archive_probe --none ship.png)
add_test(NAME archive_fixtures_in_python COMMAND sh -c
  "for a in \"$@\"; do /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/archive_unpack.py \"$a\" ${archive_fixture} || exit 1; done"
  sh ${archive_start} ${archive_end} ${archive_probe_media})
set_tests_properties(archive_appended_to_program archive_program_without_archive archive_fixtures_in_python
  PROPERTIES LABELS e2e)
