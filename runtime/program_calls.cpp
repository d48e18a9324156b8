/*
 * Defines the one table shared by all layers, its entries null until filled.
 */
#include "runtime/program_calls.h"

ProgramCallTable ProgramCalls;
