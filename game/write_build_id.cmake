# Writes game_build_id.h with the commit's first 7 hex digits (" 0000000" outside git);
# the file is rewritten only when the text changes, so a rebuild stays incremental.
execute_process(COMMAND git rev-parse --short=7 HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR NOT commit MATCHES "^[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
  set(commit "0000000")
endif()
set(text "// Made by the build: a blank and the commit's first 7 hex digits.\n#pragma once\nconstexpr const char* kGameBuildId = \" ${commit}\";\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
