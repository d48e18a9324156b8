/*
 * Records success as the last error code, then ends the program.
 */
#include "frame/end_commands.h"

#include "frame/program.h"
#include "runtime/error_words.h"

void EndWithSuccess() {
  SetLastErrorCode(kErrorSuccess);
  EndProgram();
}
