// The game's own commands are not installed: nothing here counts.
#pragma once
void GameOnlyCommand();
