// Screen rectangles into sprites, sprites back into images, and the image saves.
#pragma once
#include <cstddef>
#include <cstdint>

// GL_ALPHA_BITS of the window's frame buffer, -1 until the first grab asks.
extern int32_t FrameBufferAlphaBits;

// Whether the window's frame buffer can be copied into a texture inside GL: not when it is
// multisampled, where the copy does not resolve the samples (llvmpipe gives a quarter of
// the colour); the read-back does. Asked once, with the alpha bits.
bool WindowCopiesInsideGl();

// One quarter turn of an RGBA buffer: pixel (x, y) of the w x h source goes to
// (h - 1 - y, x) of the h x w destination. Rows are counted from the buffer's start.
void QuarterTurnPixels(const uint8_t* src, int32_t w, int32_t h, uint8_t* dst);

// The GL window rectangle (origin bottom left) that shows the screen rectangle
// (x, y, w, h) of a W x H window under an orientation; the size is turned for 1 and 3.
// Reading it and turning the pixels orientation times gives the rectangle upright.
void GrabWindowRect(int32_t orientation, int32_t W, int32_t H, int32_t x, int32_t y, int32_t w, int32_t h,
                    int32_t& gx, int32_t& gy, int32_t& gw, int32_t& gh);

// Alpha 0 for every 4-byte pixel whose first three bytes equal those of key.
void KeyOutPixels(uint8_t* pixels, size_t count, const uint8_t key[3]);
