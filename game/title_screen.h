// The title screen between games: both top tens, the instructions and the key legend.
#pragma once

void TitleScreen();
// One frame of the title screen, up to but not including ShowScreen.
void DrawTitleScreen();
