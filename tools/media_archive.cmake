# The game's media packed into Media/mellowfin.sbx beside the executable.
set(media_archive_file ${PROJECT_BINARY_DIR}/Media/mellowfin.sbx)
file(GLOB media_archive_inputs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/media/*)
add_custom_command(OUTPUT ${media_archive_file}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/Media
  COMMAND $<TARGET_FILE:sbx_pack> ${PROJECT_SOURCE_DIR}/media ${media_archive_file}
  DEPENDS sbx_pack ${media_archive_inputs} VERBATIM)
add_custom_target(media_archive ALL DEPENDS ${media_archive_file})
if(TARGET quarnelix)
  add_dependencies(quarnelix media_archive)
endif()
