// Sprites per second: frames of 10,000 32 x 32 sprites, drawn plain and rotated-zoomed into
// the back buffer of a hidden window; each frame ends with glFinish so the time includes
// the rasterising. Run under Xvfb: sprites_bench [frames]
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "frame/rgba_image.h"
#include "frame/screen_object.h"

namespace {

constexpr int kPerFrame = 10000;

double Run(OpenGLLumivane& screen, int frames, bool rotated, int32_t sprite) {
  uint32_t seed = 12345;
  auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();
  auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    screen.Reset2DState();
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < kPerFrame; ++i) {
      int32_t x = int32_t(next() % 608), y = int32_t(next() % 448);
      if (rotated)
        screen.DrawSpriteRotoZoom(sprite, x, y, float(next() % 360), 0.5f + float(next() % 100) / 100.0f);
      else
        screen.DrawSprite(sprite, x, y);
    }
    glFinish();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return double(frames) * kPerFrame / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 20;
  OpenGLLumivane* screen = new OpenGLLumivane();
  if (!screen->CreateGlWindow(640, 480, 0, 60, 0)) {
    fprintf(stderr, "no GL window\n");
    return 1;
  }
  RgbaImage image;
  ResizeImage(image, 32, 32);
  for (int32_t i = 0; i < 32 * 32; ++i) {
    uint8_t* p = image.pixels + i * 4;
    const int32_t x = i % 32, y = i / 32;
    const bool ring = (x - 16) * (x - 16) + (y - 16) * (y - 16) < 15 * 15;
    p[0] = uint8_t(x * 8), p[1] = uint8_t(y * 8), p[2] = 128, p[3] = ring ? 255 : 0;
  }
  screen->SetSpriteFromImage(1, image, -1, false);
  ReleaseImage(image);
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  printf("renderer: %s\n", renderer ? renderer : "?");
  Run(*screen, 2, false, 1);  // warm-up
  printf("plain 32x32:         %10.0f sprites/s (%d frames of %d)\n", Run(*screen, frames, false, 1), frames, kPerFrame);
  printf("rotated-zoomed 32x32: %10.0f sprites/s (%d frames of %d)\n", Run(*screen, frames, true, 1), frames, kPerFrame);
  delete screen;
  return 0;
}
