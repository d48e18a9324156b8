// The process entry: hands the arguments to the engine's program entry.
#define SDL_MAIN_HANDLED
#include "frame/program.h"

int main(int argc, char** argv) { return ProgramEntry(1, argc, argv); }
