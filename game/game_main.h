// The main program's two halves, apart for the game's tests.
#pragma once

// Start-up: media, the logo, the high-score tables and the exchange, sounds, object arrays.
void GameStartUp();
// One routine of the state loop, chosen by GameState.
void RunStateStep();
