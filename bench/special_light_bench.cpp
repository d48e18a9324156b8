// What drawing costs now that a 3D draw leaves nothing behind (under Xvfb; skipped without a
// display), each beside a reference doing the same work in the same process, in alternating
// batches:
// - BM_SpecialLightDraw: a tweened 20k-triangle mesh without normals of its own drawn with
//   cel shading (0) or bump mapping (1), which shade it with normals and tangents kept apart
//   from the mesh, beside the same mesh whose records hold those very directions (how the
//   mesh drew once a special draw had stored them in it). "ratio" is the reference's time
//   over the kept-apart draw's (1 or more: as fast).
// - BM_DrawObjectCommand: the draw command on a small textured mesh, which binds the pair and
//   filters both units as smoothing says, beside the binding and draw it made before, without
//   the filters. "ratio" as above.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "frame/rgba_image.h"
#include "frame/screen_object.h"
#include "render3d/cel_ramp.h"
#include "render3d/commands_3d.h"
#include "render3d/renderer3d.h"
#include "system/program_objects.h"

namespace {

constexpr int32_t kBare = 1, kCelHeld = 2, kBumpHeld = 3, kBox = 4;
constexpr int32_t kColour = 10, kBumps = 11;

// A torus of about 20k triangles in strips, frame 1 squashed, for tweening.
void BuildTorus(int32_t slot) {
  constexpr int kRing = 100, kTube = 50;
  Cmd3DStartObject(slot);
  for (int frame = 0; frame < 2; ++frame) {
    if (frame == 1) Cmd3DSetObjectFrame(1);
    for (int i = 0; i < kRing; ++i) {
      if (i > 0) Cmd3DNewStrip();
      for (int j = 0; j <= kTube; ++j)
        for (int k = 0; k < 2; ++k) {
          const double a = (i + k) * 6.283185307179586 / kRing, b = (j % kTube) * 6.283185307179586 / kTube;
          const double d = 1.1 + 0.45 * std::cos(b);
          Cmd3DAddVertex(d * std::cos(a), 0.45 * std::sin(b) * (frame ? 0.6 : 1.0), d * std::sin(a),
                         double(i + k) / kRing * 4, double(j) / kTube, 0xFFFFFF);
        }
    }
  }
  Cmd3DEndObject();
}

void MakeSprite(int32_t n, bool normalMap) {
  RgbaImage image;
  ResizeImage(image, 64, 64);
  for (int i = 0; i < 64 * 64; ++i) {
    image.pixels[i * 4] = uint8_t(i * 7), image.pixels[i * 4 + 1] = uint8_t(i >> 4);
    image.pixels[i * 4 + 2] = uint8_t(200 - (i & 63)), image.pixels[i * 4 + 3] = 255;
  }
  ScreenObject->Sprites().SetSpriteFromImage(n, image, -1, normalMap);
  ReleaseImage(image);
}

// A window, the renderer, the sprites and meshes: the bare torus, and copies of it holding
// the normals cel shading uses and the normals and tangents bump mapping uses.
bool Ready() {
  static const bool ready = [] {
    ScreenObject = new OpenGLLumivane();
    if (!ScreenObject->CreateGlWindow(320, 240, 0, 60, 0)) return false;
    Renderer3D = new Lumivane3D(ScreenObject);
    Cmd3DStateInit();
    CelRampStaticInit(false);
    MakeSprite(kColour, false);
    MakeSprite(kBumps, true);
    Cmd3DSetAutoNormals(0);
    for (int32_t slot : {kBare, kCelHeld, kBumpHeld}) BuildTorus(slot);
    Cmd3DSetAutoNormals(2);
    Renderer3D->Objects().Slot(kCelHeld).meshes[0].ComputeNormals(true, false, false);
    Renderer3D->Objects().Slot(kBumpHeld).meshes[0].ComputeNormals(true, true, true);
    Cmd3DStartObject(kBox);
    for (int f = 0; f < 6; ++f) {
      if (f > 0) Cmd3DNewStrip();
      for (int c = 0; c < 4; ++c) Cmd3DAddVertex(f, c & 1, c >> 1, c & 1, c >> 1, 0xFFFFFF);
    }
    Cmd3DEndObject();
    return true;
  }();
  return ready;
}

// A 3D frame with one light and the camera well away, so that vertices rather than pixels cost.
void Begin() {
  Cmd3DBegin(1, 200, 60);
  Cmd3DSetCamera(0, 3, 60, 0, 0, 0);
  Cmd3DSetLight(0, 0xFFFFFF, 0, 0, 0, 0.3, -1, -0.5, 180);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Alternating batches of draws, each finished by GL before its time is taken.
template <typename A, typename B>
void Alternate(benchmark::State& state, int draws, A kept, B reference) {
  auto batch = [&](auto draw) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < draws; ++i) draw();
    glFinish();
    return Seconds(start);
  };
  double keptTime = 0, referenceTime = 0;
  for (auto _ : state) {
    keptTime += batch(kept);
    referenceTime += batch(reference);
  }
  const double n = double(state.iterations()) * draws;
  state.counters["engine_us"] = keptTime / n * 1e6;
  state.counters["reference_us"] = referenceTime / n * 1e6;
  state.counters["ratio"] = referenceTime / keptTime;
}

void BM_SpecialLightDraw(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no GL window (run under Xvfb)");
    return;
  }
  const bool bump = state.range(0) != 0;
  Begin();
  if (bump) {
    Cmd3DSetTextures(kColour, kBumps);
    Cmd3DSetLight(-1, 0xFFFFFF, 2, 6, 3, 0, 0, 0, 1);
  } else {
    Cmd3DSetTextures(kColour, -1);
    Cmd3DSetLight(-2, 0xFFFFFF, 2, 6, 3, 0, 0, 0, 1);
  }
  const int32_t held = bump ? kBumpHeld : kCelHeld;
  auto draw = [](int32_t slot) { return [slot] { Cmd3DDrawObjectTweened(slot, 0, 1, 0.5, 0); }; };
  draw(kBare)();  // the directions kept apart are made
  draw(held)();
  Alternate(state, 10, draw(kBare), draw(held));
  Cmd3DEnd();
}

void BM_DrawObjectCommand(benchmark::State& state) {
  if (!Ready()) {
    state.SkipWithError("no GL window (run under Xvfb)");
    return;
  }
  Begin();
  Cmd3DSetTextures(kColour, kBumps);
  SpriteTable& sprites = ScreenObject->Sprites();
  Alternate(
      state, 2000, [] { Cmd3DDrawObject(kBox, 0); },
      [&] {
        sprites.BindSpriteTexture(kColour, kBumps, false, nullptr);
        Renderer3D->Meshes().DrawObject(kBox, 0, 0, 0.0f, false);
      });
  Cmd3DEnd();
}

}  // namespace

BENCHMARK(BM_SpecialLightDraw)->ArgName("bump")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DrawObjectCommand)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
