// Sprites per second: frames of 10,000 sprites drawn into the back buffer of a hidden
// window, plain 32 x 32 and rotated-zoomed 48 x 48 (every sprite its own angle and zoom).
// Beside each, a reference made of raw GL: the same quads with the same texture and state,
// the corners worked out on the CPU each frame and drawn by one glDrawArrays. Engine and
// reference frames alternate, so that load on the machine hits both alike; every frame ends
// with glFinish, so the time includes the rasterising.
//   xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" env LIBGL_ALWAYS_SOFTWARE=1 bench/sprites_bench [rounds]
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frame/rgba_image.h"
#include "frame/screen_object.h"

namespace {

constexpr int kPerFrame = 10000;

struct Placement {
  int32_t x, y;
  float angle, zoom;
};

struct Kind {
  const char* name;
  int32_t sprite;
  int32_t size;
  bool rotated;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double EngineFrame(OpenGLLumivane& screen, const Kind& k, const std::vector<Placement>& at) {
  const auto start = std::chrono::steady_clock::now();
  screen.Drawing().Reset2DState();
  ClearBuffers(GL_COLOR_BUFFER_BIT);
  for (const Placement& p : at) {
    if (k.rotated)
      screen.Drawing().DrawSpriteRotoZoom(k.sprite, p.x, p.y, p.angle, p.zoom);
    else
      screen.Drawing().DrawSprite(k.sprite, p.x, p.y);
  }
  BeginOwnGl();
  glFinish();
  return Seconds(start);
}

// The same picture the plain way for a program that batches by hand: texture bound and set up
// once, the quads' corners and texture coordinates in one array.
double ReferenceFrame(const OpenGLLumivane& screen, const Kind& k, const std::vector<Placement>& at,
                      std::vector<float>& vertices) {
  const SpriteRecord& r = screen.Sprites().Record(k.sprite);
  BeginOwnGl();
  const auto start = std::chrono::steady_clock::now();
  glClear(GL_COLOR_BUFFER_BIT);
  glBindTexture(GL_TEXTURE_2D, r.texture);
  glEnable(GL_TEXTURE_2D);
  const GLint wrap = k.rotated ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  vertices.resize(at.size() * 16);
  float* v = vertices.data();
  const float w = float(r.width), h = float(r.height), tw = float(r.textureWidth), th = float(r.textureHeight);
  for (const Placement& p : at) {
    if (k.rotated) {
      const float uL = 0.5f / tw, uR = (w - 0.5f) / tw, vB = 0.5f / th, vT = (h - 0.5f) / th;
      const float hw = w * p.zoom * 0.5f, hh = h * p.zoom * 0.5f;
      const float cx = float(p.x + r.width / 2), cy = float(p.y + r.height / 2);
      const float S = std::sin(p.angle * 0.017453292f), C = std::cos(p.angle * 0.017453292f);
      const float q[16] = {cx - C * hw + S * hh, cy + C * hh + S * hw, uL, vB, cx + C * hw + S * hh, cy + C * hh - S * hw,
                           uR, vB, cx + C * hw - S * hh, cy - C * hh - S * hw, uR, vT, cx - C * hw - S * hh,
                           cy - C * hh + S * hw, uL, vT};
      std::copy(q, q + 16, v);
    } else {
      const float x = float(p.x), y = float(p.y);
      const float q[16] = {x + w, y, r.uMax, r.vMax, x, y, 0, r.vMax, x, y + h, 0, 0, x + w, y + h, r.uMax, 0};
      std::copy(q, q + 16, v);
    }
    v += 16;
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(2, GL_FLOAT, 16, vertices.data());
  glTexCoordPointer(2, GL_FLOAT, 16, vertices.data() + 2);
  glDrawArrays(GL_QUADS, 0, GLsizei(at.size() * 4));
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glFinish();
  return Seconds(start);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void MakeSprite(OpenGLLumivane& screen, int32_t n, int32_t size) {
  RgbaImage image;
  ResizeImage(image, size, size);
  for (int32_t i = 0; i < size * size; ++i) {
    uint8_t* p = image.pixels + i * 4;
    const int32_t x = i % size, y = i / size, c = size / 2;
    const bool ring = (x - c) * (x - c) + (y - c) * (y - c) < (c - 1) * (c - 1);
    p[0] = uint8_t(x * 256 / size), p[1] = uint8_t(y * 256 / size), p[2] = 128, p[3] = ring ? 255 : 0;
  }
  screen.Sprites().SetSpriteFromImage(n, image, -1, false);
  ReleaseImage(image);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 15;
  OpenGLLumivane* screen = new OpenGLLumivane();
  if (!screen->CreateGlWindow(640, 480, 0, 60, 0)) {
    fprintf(stderr, "no GL window\n");
    return 1;
  }
  const Kind kinds[] = {{"plain 32x32", 1, 32, false}, {"rotated-zoomed 48x48", 2, 48, true}};
  for (const Kind& k : kinds) MakeSprite(*screen, k.sprite, k.size);
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  printf("renderer: %s; %d rounds of one engine and one reference frame of %d sprites\n", renderer ? renderer : "?",
         rounds, kPerFrame);
  std::vector<float> scratch;
  for (const Kind& k : kinds) {
    uint32_t seed = 12345;
    auto next = [&seed]() { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    std::vector<Placement> at(kPerFrame);
    for (Placement& p : at) {
      p.x = int32_t(next() % (640 - k.size)), p.y = int32_t(next() % (480 - k.size));
      p.angle = float(next() % 3600) / 10.0f, p.zoom = 0.5f + float(next() % 100) / 100.0f;
    }
    EngineFrame(*screen, k, at);  // warm-up: textures resident, buffers grown
    ReferenceFrame(*screen, k, at, scratch);
    // GL calls of a frame, one texture throughout.
    const uint64_t calls = LayerGlCallCount();
    EngineFrame(*screen, k, at);
    const double perSprite = double(LayerGlCallCount() - calls) / kPerFrame;
    std::vector<double> engine, reference, ratio;
    for (int i = 0; i < rounds; ++i) {
      const double e = EngineFrame(*screen, k, at), r = ReferenceFrame(*screen, k, at, scratch);
      engine.push_back(kPerFrame / e);
      reference.push_back(kPerFrame / r);
      ratio.push_back(r / e);
    }
    printf("%-22s engine %9.0f sprites/s  reference %9.0f sprites/s  ratio %.3f (median of %d; range %.3f-%.3f)  "
           "GL calls per sprite %.4f\n",
           k.name, Median(engine), Median(reference), Median(ratio), rounds,
           *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()), perSprite);
    fflush(stdout);
  }
  delete screen;
  return 0;
}
