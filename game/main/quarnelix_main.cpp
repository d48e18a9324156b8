// The game's process entry: the game hands its description to the engine.
#include "game/game_main.h"
#include "program/program.h"

int main(int argc, char** argv) { return ProgramEntry(QuarnelixProgram, 1, argc, argv); }
