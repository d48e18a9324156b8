// Flat drawings per second: frames of 10,000 filled rectangles (16 x 16), lines (up to 64
// pixels), pixels and lines of text (16 characters of the built-in font) drawn into the back
// buffer of a hidden window. Beside each, a reference of raw GL: the same vertices, worked
// out on the CPU each frame and drawn by one glDrawArrays, the way a program that batches by
// hand would draw them. Engine and reference frames alternate, so that load on the machine
// hits both alike; every frame ends with glFinish, so the time includes the rasterising.
// Before timing, one frame of each is compared: both must leave the same picture.
//   xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" env LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=1
//     bench/flat_bench [rounds]
#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/drawing_layer.h"
#include "frame/fonts.h"
#include "frame/screen_object.h"

namespace {

constexpr int kPerFrame = 10000;
constexpr int kW = 640, kH = 480;
constexpr int32_t kFont = 0;
constexpr int kTextLength = 16;
const char kText[kTextLength + 1] = "Batch of glyphs!";

enum class Kind { Text, Rectangles, Lines, Pixels };

struct Item {
  int32_t x, y, x2, y2;
  uint32_t colour;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void EngineDraw(OpenGLLumivane& screen, Kind kind, const std::vector<Item>& items) {
  for (const Item& it : items) {
    switch (kind) {
      case Kind::Text: screen.Text().PrintText(kFont, kText, float(it.x), float(it.y), 0, false); break;
      case Kind::Rectangles: screen.Drawing().FillRect(it.x, it.y, 16, 16, it.colour); break;
      case Kind::Lines: screen.Drawing().DrawLine(it.x, it.y, it.x2, it.y2, it.colour); break;
      case Kind::Pixels: screen.Drawing().DrawPixel(it.x, it.y, it.colour); break;
    }
  }
}

double EngineFrame(OpenGLLumivane& screen, Kind kind, const std::vector<Item>& items) {
  const auto start = std::chrono::steady_clock::now();
  screen.Drawing().Reset2DState();
  ClearBuffers(GL_COLOR_BUFFER_BIT);
  EngineDraw(screen, kind, items);
  BeginOwnGl();
  glFinish();
  return Seconds(start);
}

// x, y, u, v and a float colour: what a hand-batching program hands GL in one array.
struct Vertex {
  float x, y, u, v;
  float r = 1, g = 1, b = 1, a = 1;
};

void Colour(Vertex& v, uint32_t c) {
  v.r = float(c & 255) / 255.0f, v.g = float((c >> 8) & 255) / 255.0f, v.b = float((c >> 16) & 255) / 255.0f;
  v.a = 1.0f;
}

// The reference: the same state the engine's 2D reset leaves, the vertices worked out here and
// drawn by one call.
double ReferenceFrame(const OpenGLLumivane& screen, Kind kind, const std::vector<Item>& items,
                      std::vector<Vertex>& vertices) {
  BeginOwnGl();
  const auto start = std::chrono::steady_clock::now();
  glClear(GL_COLOR_BUFFER_BIT);
  vertices.clear();
  const float o = 0.375f;  // integer positions on pixel centres
  GLenum primitive = GL_TRIANGLES;
  auto quad = [&](float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t c) {
    // Corners (x0, y1), (x1, y1), (x1, y0), (x0, y0) as the two triangles of a fan.
    Vertex q[4] = {{x0, y1, u0, v0}, {x1, y1, u1, v0}, {x1, y0, u1, v1}, {x0, y0, u0, v1}};
    for (Vertex& v : q) Colour(v, c);
    for (int k : {0, 1, 2, 0, 2, 3}) vertices.push_back(q[k]);
  };
  if (kind == Kind::Text) {
    const SpriteRecord& r = screen.Sprites().Record(kFirstFontSprite + kFont);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, r.texture);
    const float H = float(r.height >> 3), dv = r.vMax / 8.0f, advance = float(r.width >> 4);
    for (const Item& it : items) {
      float X = float(it.x);
      const float Y = float(it.y);
      for (int i = 0; i < kTextLength; ++i) {
        const int32_t c = uint8_t(kText[i]) % 128;
        const float u0 = float(c % 16) * r.uMax / 16.0f, u1 = u0 + r.uMax / 16.0f;
        const float vBottom = dv * float(7 - c / 16), vTop = vBottom + dv;
        // The strip order of a character, as its two triangles.
        Vertex q[4] = {{X, Y + H, u0, vBottom}, {X, Y, u0, vTop}, {X + advance, Y + H, u1, vBottom},
                       {X + advance, Y, u1, vTop}};
        for (Vertex& v : q) Colour(v, 0xFFFFFF);
        for (int k : {0, 1, 2, 2, 1, 3}) vertices.push_back(q[k]);
        X += advance;
      }
    }
  } else {
    glDisable(GL_TEXTURE_2D);
    for (const Item& it : items) {
      if (kind == Kind::Rectangles) {
        quad(float(it.x) + o, float(it.y) + o, float(it.x) + 16 + o, float(it.y) + 16 + o, 0, 0, 0, 0, it.colour);
      } else if (kind == Kind::Pixels) {
        quad(float(it.x) + o, float(it.y) + o, float(it.x) + 1 + o, float(it.y) + 1 + o, 0, 0, 0, 0, it.colour);
      } else {
        // The line and a short run from its last point that sets that pixel too.
        primitive = GL_LINES;
        Vertex l[4] = {{float(it.x), float(it.y), 0, 0}, {float(it.x2), float(it.y2), 0, 0},
                       {float(it.x2), float(it.y2), 0, 0}, {float(it.x2) + 0.7f, float(it.y2), 0, 0}};
        for (Vertex& v : l) {
          Colour(v, it.colour);
          vertices.push_back(v);
        }
      }
    }
  }
  if (primitive == GL_LINES) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glTranslatef(o, o, 0);
    glMatrixMode(GL_MODELVIEW);
  }
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(2, GL_FLOAT, sizeof(Vertex), &vertices[0].x);
  glColorPointer(4, GL_FLOAT, sizeof(Vertex), &vertices[0].r);
  if (kind == Kind::Text) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &vertices[0].u);
  }
  glDrawArrays(primitive, 0, GLsizei(vertices.size()));
  glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
  glColor4f(1, 1, 1, 1);
  if (primitive == GL_LINES) {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  }
  glDisable(GL_TEXTURE_2D);
  glFinish();
  return Seconds(start);
}

std::vector<uint8_t> Picture() {
  std::vector<uint8_t> p(size_t(kW) * kH * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
  return p;
}

size_t PixelsDiffering(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size(); i += 4) n += memcmp(&a[i], &b[i], 3) != 0;
  return n;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? atoi(argv[1]) : 15;
  OpenGLLumivane* screen = new OpenGLLumivane();
  if (!screen->CreateGlWindow(kW, kH, 0, 60, 0)) {
    fprintf(stderr, "no GL window\n");
    return 1;
  }
  screen->Text().MakeBuiltinFont(kFont);
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  printf("renderer: %s; %d rounds of one engine and one reference frame of %d items\n", renderer ? renderer : "?",
         rounds, kPerFrame);
  const struct {
    const char* name;
    Kind kind;
  } kinds[] = {{"text (16 characters)", Kind::Text},
               {"filled rectangles", Kind::Rectangles},
               {"lines", Kind::Lines},
               {"pixels", Kind::Pixels}};
  std::vector<Vertex> scratch;
  for (const auto& k : kinds) {
    uint32_t seed = 2024;
    auto next = [&seed](uint32_t n) { return ((seed = seed * 1664525u + 1013904223u) >> 8) % n; };
    std::vector<Item> items(kPerFrame);
    for (Item& it : items) {
      if (k.kind == Kind::Text) {
        it.x = int32_t(next(kW - 8 * kTextLength)), it.y = int32_t(next(kH - 8));
      } else {
        it.x = int32_t(next(kW - 16)), it.y = int32_t(next(kH - 16));
      }
      const double angle = double(next(3600)) / 10.0 * M_PI / 180.0, length = double(next(65));
      it.x2 = it.x + int32_t(std::lround(length * std::cos(angle)));
      it.y2 = it.y + int32_t(std::lround(length * std::sin(angle)));
      it.colour = next(0x1000000) | 0x202020u;
    }
    EngineFrame(*screen, k.kind, items);  // warm-up: textures resident, buffers grown
    const std::vector<uint8_t> engineShows = Picture();
    ReferenceFrame(*screen, k.kind, items, scratch);
    const size_t differ = PixelsDiffering(engineShows, Picture());
    // GL calls of one engine frame.
    screen->Drawing().Reset2DState();
    BeginOwnGl();
    const uint64_t calls = LayerGlCallCount();
    EngineDraw(*screen, k.kind, items);
    BeginOwnGl();
    const double perItem = double(LayerGlCallCount() - calls) / kPerFrame;
    std::vector<double> engine, reference, ratio;
    for (int i = 0; i < rounds; ++i) {
      const double e = EngineFrame(*screen, k.kind, items), r = ReferenceFrame(*screen, k.kind, items, scratch);
      engine.push_back(kPerFrame / e);
      reference.push_back(kPerFrame / r);
      ratio.push_back(r / e);
    }
    printf("%-21s engine %9.0f items/s  reference %9.0f items/s  ratio %.3f (median of %d; range %.3f-%.3f)  "
           "GL calls per item %.4f  pixels unlike the reference %zu\n",
           k.name, Median(engine), Median(reference), Median(ratio), rounds,
           *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()), perItem,
           differ);
    fflush(stdout);
  }
  delete screen;
  return 0;
}
