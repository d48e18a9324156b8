// The program's life hands the lower layers the calls they make upward
// (runtime/program_calls.h), all in one place.
#pragma once

// Fills every entry of ProgramCalls; ProgramEntry and ProgramInitOnly do it first of all, and
// AppInit again for a program that starts the engine itself.
void RegisterProgramCalls();
