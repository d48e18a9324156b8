// The error words as text and the diagnostic outputs; the words themselves, their codes and
// the fatal path are in error_codes.h.
#pragma once

#include "engine_string.h"
#include "error_codes.h"

EngineString LastErrorText();

void DebugOutput(const EngineString& text);
void PrintStdout(const EngineString& text);
void PrintStderr(const EngineString& text);
