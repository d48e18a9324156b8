// The 2D commands over screen grabs, image saves, background pictures and the cross-fade.
// Sprite numbers outside the program's 0 to 65503 give error 7 and do nothing.
#pragma once
#include <cstdint>

#include "../runtime/engine_string.h"

void GrabSprite(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h);
// Error 3 when the file cannot be written (or, for the screen, no sprite number is free).
void SaveScreenImage(const EngineString& name);
void SaveSpriteImage(const EngineString& name, int32_t n);
// The screen as drawn becomes the background drawn at every flip.
void UseScreenAsBackground();
// The picture becomes the background; error 3 (no background, black clear colour) when it
// cannot be found or read.
void LoadBackgroundImage(const EngineString& name);
// Fades from the screen as drawn to the picture over duration ms and makes it the
// background. Error 3 when the name resolves to nothing (no background, black clear colour).
void CrossFadeToImage(const EngineString& name, int32_t duration);
