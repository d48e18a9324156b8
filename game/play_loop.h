// A new game and the play screen.
#pragma once

void InitGame();
// Frames of play until GameState leaves 2.
void MainGame();
// One frame of play; the loop of MainGame runs it while GameState is 2.
void MainGameFrame();
// The five shots of the volley of the current PlayerPower.
void FireVolley();
// A new enemy in slot NextEnemy.
void SpawnEnemy();
