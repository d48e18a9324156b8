// The process entry: hands the arguments to the engine's program entry.
#include "program/program.h"

int main(int argc, char** argv) { return ProgramEntry(1, argc, argv); }
