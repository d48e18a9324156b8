// The pause screen opened from play, and the step after a lost ship.
#pragma once

// Runs while ScratchNumber is 1: key 0 resumes, key 1 gives the game up, key 5 the sound.
void PauseGame();
// Silences everything, opens the name entry for a score that enters the local table.
void GameOver();
// The half-transparent box over "[5] SOUND" while the sound is off (title and pause).
void DrawSoundOffBox();
