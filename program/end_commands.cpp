/*
 * Clears the error code before EndProgram, because a first end does not return.
 */
#include "program/end_commands.h"

#include "program/program.h"
#include "runtime/error_words.h"

void EndWithSuccess() {
  SetLastErrorCode(kErrorSuccess);
  EndProgram();
}
