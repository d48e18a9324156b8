// Off-screen screens: framebuffer objects on the sprite's texture, and the back-buffer
// fallback for drivers without them.
#pragma once
#include <cstdint>

// The sprite entry the fallback keeps the covered window area in. No program number
// reaches it through FindFreeSprite, and CreateOffscreen refuses it as a target sprite.
constexpr int32_t kOffscreenSaveSprite = 65536;

// The program's orientation while an off-screen screen runs through the back buffer.
extern int32_t SavedOrientation;
// Set while the off-screen screen in use draws through the back buffer.
extern uint8_t OffscreenFallbackActive;

class OpenGLLumivane;

// The end of an off-screen screen that ran through the back buffer: its drawing goes into
// its sprite and the covered window area is put back. EndOffscreen calls it.
void EndOffscreenFallback(OpenGLLumivane& screen);
