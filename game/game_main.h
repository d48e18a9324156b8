// The game as the engine sees it: its description (settings, main program, hooks, the
// routines found by name, the build texts) and the main program's two halves, apart for the
// game's tests.
#pragma once

#include "../runtime/engine_string.h"
#include "../system/program_description.h"

// What ProgramEntry is handed (game/main/quarnelix_main.cpp).
extern const ProgramDescription QuarnelixProgram;

void ApplyProjectSettings();
int GameMainProgram();
void ProgramStartHook();
void ProgramEndHook();
// Sorted by name, ended by {nullptr, nullptr}.
extern const CallByNameEntry CallByNameTable[];
EngineString BuildDateTimeString();
EngineString BuildHostIdString();
EngineString ProjectVersionString();

// Start-up: media, the logo, the high-score tables and the exchange, sounds, object arrays.
void GameStartUp();
// One routine of the state loop, chosen by GameState.
void RunStateStep();
