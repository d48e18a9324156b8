// Pinned 3D pictures: seeded random 3D scenes drawn through the 3D commands, one after another
// with the frame end between them as a program draws them, each compared pixel for pixel with
// the picture the renderer made before (tests/fixtures/pictures3d). Between them the scenes
// build objects, tween them, light them with every kind of light, with the cel, bump and
// stencil-shadow modes of the special light, fog, every cull mode, two texture units,
// mipmaps, sphere mapping, points, lines, axes and billboards, clear the depth inside a frame,
// draw into a render target and draw 2D over the 3D. A change to the 3D renderer must leave
// these pictures as they are. Frames are also drawn after others and compared with themselves
// drawn alone in a context of their own: what 2D drew with a sprite, how a special light shaded
// a mesh, a grab: nothing an earlier frame did may show in a later one.
//
// To pin the pictures anew (only when a picture is meant to change, and say which and why):
//   BRINDLE_PIN_PICTURES_TO=<folder> tests/run_under_xvfb.sh 1024x768x24 build/tests/pictures3d_gl_tests
// writes scene_<n>.png into the folder instead of comparing. PICTURES3D_GL_MASK names
// extensions the context is to go without (as SetGlExtensionMask takes them). With BRINDLE_KEEP_SHOWN_IN=<folder>
// a picture that differs is kept there (shown_scene_<n>.png, or the frame drawn after an
// earlier one beside fresh_frame.png).
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/commands_2d.h"
#include "frame/drawing_layer.h"
#include "frame/frame_end.h"
#include "frame/gl_entry_points.h"
#include "frame/image_files.h"
#include "frame/rgba_image.h"
#include "frame/screen_object.h"
#include "render3d/cel_ramp.h"
#include "render3d/commands_3d.h"
#include "render3d/renderer3d.h"
#include "runtime/program_calls.h"
#include "system/program_objects.h"

namespace {

constexpr int kW = 240, kH = 180;

// The calls the program registers for the frame end and the viewport commands.
void LeaveShadowPass() {
  if (Renderer3D) Renderer3D->Lighting().SetShadowPass(false);
}
void ResetRenderer() {
  Cmd3DSetMipmapping(0);
  if (Renderer3D) Renderer3D->ShaderSlots().UseShader(-1);
}

constexpr int32_t kBox = 1, kTorus = 2, kBall = 3, kFloor = 4, kFan = 5, kWhiteBox = 6;
constexpr int32_t kChecker = 10, kHoles = 11, kBumps = 12, kSky = 13, kBadge = 14, kTarget = 20;
constexpr int32_t kFont = 3, kOffscreen = 1;

struct Rgba {
  uint8_t r, g, b, a;
};

template <typename PixelFn>
void MakeSprite(int32_t n, int32_t w, int32_t h, bool normalMap, PixelFn fn) {
  RgbaImage image;
  ASSERT_TRUE(ResizeImage(image, w, h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const Rgba p = fn(x, y);
      memcpy(image.pixels + (size_t(y) * w + x) * 4, &p, 4);
    }
  ASSERT_TRUE(ScreenObject->Sprites().SetSpriteFromImage(n, image, -1, normalMap));
  ReleaseImage(image);
}

// A box of half-size 1, one strip a face, each face wound the same way seen from outside.
void BuildBox(int32_t slot, bool coloured) {
  static const float kFaces[6][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                                        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                                        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
  static const int32_t kColours[6] = {0x2040E0, 0x40C020, 0xE02040, 0x10A0C0, 0xC0A020, 0xA020C0};
  Cmd3DStartObject(slot);
  for (int f = 0; f < 6; ++f) {
    if (f > 0) Cmd3DNewStrip();
    const auto& n = kFaces[f][0];
    const auto& u = kFaces[f][1];
    const auto& v = kFaces[f][2];
    for (int corner = 0; corner < 4; ++corner) {
      const float su = corner & 2 ? 1.0f : -1.0f, sv = corner & 1 ? 1.0f : -1.0f;
      Cmd3DAddVertex(n[0] + su * u[0] + sv * v[0], n[1] + su * u[1] + sv * v[1], n[2] + su * u[2] + sv * v[2],
                     (su + 1) / 2, (sv + 1) / 2, coloured ? kColours[f] : 0xFFFFFF);
    }
  }
  Cmd3DEndObject();
}

// A closed torus of strips about the y axis, coloured round the ring.
void BuildTorus(int32_t slot) {
  constexpr int kRing = 20, kTube = 10;
  Cmd3DStartObject(slot);
  for (int i = 0; i < kRing; ++i) {
    if (i > 0) Cmd3DNewStrip();
    for (int j = 0; j <= kTube; ++j)
      for (int k = 0; k < 2; ++k) {
        const int ring = (i + k) % kRing, tube = j % kTube;
        const double a = ring * 6.283185307179586 / kRing, b = tube * 6.283185307179586 / kTube;
        const double d = 1.1 + 0.45 * std::cos(b);
        const int32_t colour = int32_t(uint32_t(40 + ring * 10) | uint32_t(200 - ring * 8) << 8 | 0x600000u);
        Cmd3DAddVertex(d * std::cos(a), 0.45 * std::sin(b), d * std::sin(a), double(i + k) / kRing * 2,
                       double(j) / kTube, colour);
      }
  }
  Cmd3DEndObject();
}

// A sphere of strips; frame 1 squashes it, for tweening.
void BuildBall(int32_t slot) {
  constexpr int kBands = 8, kAround = 14;
  Cmd3DStartObject(slot);
  for (int frame = 0; frame < 2; ++frame) {
    if (frame == 1) Cmd3DSetObjectFrame(1);
    for (int band = 0; band < kBands; ++band) {
      if (band > 0) Cmd3DNewStrip();
      for (int j = 0; j <= kAround; ++j)
        for (int k = 0; k < 2; ++k) {
          const double lat = (band + k) * 3.141592653589793 / kBands, lon = (j % kAround) * 6.283185307179586 / kAround;
          double x = std::sin(lat) * std::cos(lon), y = std::cos(lat), z = std::sin(lat) * std::sin(lon);
          if (frame == 1) x *= 1.35, y *= 0.6, z *= 1.2;
          Cmd3DAddVertex(x, y, z, double(j) / kAround, double(band + k) / kBands, (band + k) % 2 ? 0xFFFFFF : 0x3080F0);
        }
    }
  }
  Cmd3DEndObject();
}

// A wide square facing up, its texture repeated.
void BuildFloor(int32_t slot) {
  Cmd3DStartObject(slot);
  Cmd3DAddVertex(-6, 0, -6, 0, 0, 0xFFFFFF);
  Cmd3DAddVertex(6, 0, -6, 3, 0, 0xFFFFFF);
  Cmd3DAddVertex(-6, 0, 6, 0, 3, 0xFFFFFF);
  Cmd3DAddVertex(6, 0, 6, 3, 3, 0xE0E0E0);
  Cmd3DEndObject();
}

// A fan of three frames whose rim waves, for looped tweening.
void BuildFan(int32_t slot) {
  constexpr int kRim = 12;
  Lumivane3D& r = *Renderer3D;
  r.Objects().StartObject(slot, 2);
  for (int frame = 0; frame < 3; ++frame) {
    r.Objects().SelectBuildFrame(frame);
    r.Objects().AddVertex(0, 0.3f * float(frame), 0, 0.5f, 0.5f, 0xFFFFFF);
    for (int j = 0; j <= kRim; ++j) {
      const float a = float(j % kRim) * 6.2831853f / kRim;
      const float rim = 1.3f + 0.3f * std::sin(float(3 * j + 2 * frame));
      r.Objects().AddVertex(rim * std::cos(a), 0, rim * std::sin(a), 0.5f + 0.5f * std::cos(a),
                            0.5f + 0.5f * std::sin(a), uint32_t(j * 20) | 0x4060A0u);
    }
  }
  r.Objects().FinishObject();
}

// Sprites, a font, a render target and the objects the scenes draw.
void MakeMedia() {
  MakeSprite(kChecker, 64, 64, false, [](int32_t x, int32_t y) {
    return ((x / 8 + y / 8) & 1) ? Rgba{230, 220, 200, 255} : Rgba{uint8_t(60 + x), 40, uint8_t(120 + y), 255};
  });
  MakeSprite(kHoles, 32, 32, false, [](int32_t x, int32_t y) {
    return Rgba{uint8_t(x * 8), 200, uint8_t(y * 8), uint8_t((x / 4 + y / 4) % 3 ? 255 : 0)};
  });
  MakeSprite(kBumps, 32, 32, true, [](int32_t x, int32_t y) {
    const int h = (x < 16 ? 9 * x : 9 * (31 - x)) + (y % 8) * 12;
    return Rgba{0, 0, uint8_t(h > 255 ? 255 : h), 255};
  });
  MakeSprite(kSky, 64, 64, false, [](int32_t x, int32_t y) {
    const int d = (x - 32) * (x - 32) + (y - 32) * (y - 32);
    return Rgba{uint8_t(255 - d / 8), uint8_t(120 + (d & 63)), 250, 255};
  });
  MakeSprite(kBadge, 24, 24, false, [](int32_t x, int32_t y) {
    return Rgba{250, uint8_t(x * 10), uint8_t(y * 10), uint8_t((x + y) * 5 + 15)};
  });
  ScreenObject->Text().MakeBuiltinFont(kFont);
  SelectFont(kFont);
  CreateOffscreen(kOffscreen, kTarget, 96, 72);
  BuildBox(kBox, true);
  BuildBox(kWhiteBox, false);
  BuildTorus(kTorus);
  BuildBall(kBall);
  BuildFloor(kFloor);
  BuildFan(kFan);
}

// A window with its screen object and renderer, as the program's start makes them, and the
// scenes' media.
bool OpenContext() {
  ProgramCalls.leaveShadowPass = LeaveShadowPass;
  ProgramCalls.resetRenderer = ResetRenderer;
  ProjectSettings.debugMode = 0;
  SetGlExtensionMask(getenv("PICTURES3D_GL_MASK"));
  ScreenObject = new OpenGLLumivane();
  if (!ScreenObject->CreateGlWindow(kW, kH, 0, 60, 0)) return false;
  Renderer3D = new Lumivane3D(ScreenObject);
  Cmd3DStateInit();
  CelRampStaticInit(false);
  MakeMedia();
  return true;
}

void CloseContext() {
  delete Renderer3D;
  Renderer3D = nullptr;
  delete ScreenObject;
  ScreenObject = nullptr;
  CelRampStaticInit(true);
}

// ---- The scenes ----

struct Lcg {
  uint32_t seed;
  uint32_t operator()(uint32_t n) { return ((seed = seed * 1664525u + 1013904223u) >> 8) % n; }
  double Real(double lo, double hi) { return lo + (hi - lo) * double((*this)(1u << 20)) / double(1u << 20); }
  int32_t Bright() { return int32_t((*this)(0x1000000) | 0x606060u); }
  int32_t Dark() { return int32_t((*this)(0x1000000) & 0x3F3F3Fu); }
};

// A point of the box |x| <= hx, |y| <= hy, |z| <= hz, its coordinates drawn in order.
Vec3 Point(Lcg& next, double hx, double hy, double hz) {
  const double x = next.Real(-hx, hx), y = next.Real(-hy, hy), z = next.Real(-hz, hz);
  return {float(x), float(y), float(z)};
}

// The bump or cel light, somewhere above.
void SpecialLight(Lcg& next, int32_t id) {
  const int32_t colour = next.Bright();
  const Vec3 p = Point(next, 5, 2.5, 5);
  Cmd3DSetLight(id, colour, p.x, p.y + 5.5, p.z, 0, 0, 0, 1);
}

void Begin(Lcg& next) {
  static const double kFovs[] = {50, 60, 70, 40, -70};
  const double fov = kFovs[next(5)];
  Cmd3DBegin(fov > 0 ? 1 : 0.1, 60, fov);
}

void Camera(Lcg& next, double lowest = 0.25) {
  if (next(4) == 0) {
    const double ux = next.Real(-0.3, 0.3), uz = next.Real(-0.3, 0.3);
    Cmd3DSetCameraUp(ux, 1, uz);
  }
  const double azimuth = next.Real(0, 6.283), elevation = next.Real(lowest, 1.0), distance = next.Real(6.5, 9);
  const Vec3 target = Point(next, 0.5, 0.5, 0.5);
  Cmd3DSetCamera(distance * std::cos(elevation) * std::cos(azimuth), distance * std::sin(elevation),
                 distance * std::cos(elevation) * std::sin(azimuth), target.x, target.y, target.z);
}

void Lights(Lcg& next) {
  const uint32_t n = 1 + next(3);
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t id = int32_t(i + 8 * next(2));  // ids past 7 name light id & 7
    const int32_t colour = next.Bright();
    const double x = next.Real(-6, 6), y = next.Real(2, 8), z = next.Real(-6, 6), cutoff = next.Real(20, 60);
    switch (next(4)) {
      case 0: Cmd3DSetLight(id, colour, 0, 0, 0, x / 6, -1, z / 6, 180); break;
      case 1: Cmd3DSetLight(id, colour, x, y, z, 0, 0, 0, cutoff + 71); break;
      case 2: Cmd3DSetLight(id, colour, x, y, z, -x, -y, -z, cutoff); break;
      default: Cmd3DSetCameraLight(id, colour); break;
    }
  }
}

void Fog(Lcg& next) {
  const uint32_t kind = next(3);
  const int32_t colour = next.Bright();
  const double start = next.Real(4, 9), end = next.Real(14, 30);
  if (kind == 0) Cmd3DSetFog(colour, 0, start, end);
  if (kind == 1) Cmd3DSetFog(colour, 1, start / 120, 0);
}

void Place(Lcg& next) {
  static const double kAxes[][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {1, 1, 0}, {0.3, -1, 0.5}, {-0.6, 0.2, 1}};
  const Vec3 at = Point(next, 2.5, 1.5, 2.5);
  Cmd3DSetTranslation(at.x, at.y + 0.5, at.z);
  const auto& a = kAxes[next(6)];
  Cmd3DRotate(next.Real(-180, 180), a[0], a[1], a[2]);
  const uint32_t kind = next(5);
  const Vec3 s = Point(next, 0.5, 0.5, 0.5);
  if (kind == 0) Cmd3DSetScale(1 + s.x, 1 + s.x, 1 + s.x);
  if (kind == 1) Cmd3DSetScale(1 + s.x, 1 + s.y, 1 + s.z);
  if (kind == 2) Cmd3DSetScale(-1, 1, 1);  // mirrored
}

void DrawObject(Lcg& next) {
  static const int32_t kSlots[] = {kBox, kTorus, kBall, kFan, kWhiteBox};
  const int32_t slot = kSlots[next(5)];
  const int32_t frames = slot == kBall ? 2 : slot == kFan ? 3 : 1;
  const int32_t a = int32_t(next(uint32_t(frames))), b = int32_t(next(uint32_t(frames)));
  const double weight = next.Real(0, 1.6);
  const int32_t loop = int32_t(next(2));
  if (frames > 1 && next(3) != 0)
    Cmd3DDrawObjectTweened(slot, a, b, weight, loop);
  else
    Cmd3DDrawObject(slot, a);
}

void Textures(Lcg& next, bool target) {
  static const int32_t kChoices[] = {-1, kChecker, kHoles, kSky, kTarget};
  const int32_t first = kChoices[next(target ? 5 : 4)];
  const int32_t second = next(2) ? -1 : kChoices[next(4)];
  Cmd3DSetTextures(first, second);
}

EngineString Text(const char* s) { return EngineString::FromCString(s); }

// Draws and state changes of any 3D frame, drawn from next.
void Mixed(Lcg& next, int count, bool target) {
  for (int k = 0; k < count; ++k) {
    switch (next(17)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        Place(next);
        DrawObject(next);
        break;
      case 5: Textures(next, target); break;
      case 6: Cmd3DSetMipmapping(int32_t(next(2))); break;
      case 7: {
        const Vec3 offset = Point(next, 0.5, 0.5, 0);
        if (next(2))
          Cmd3DSetTextureOffset(offset.x, offset.y);
        else
          Cmd3DSetTextureOffset(0, 0);
        break;
      }
      case 8: Cmd3DSetSphereMapping(next(3) == 0); break;
      case 9: Cmd3DSetCulling(int32_t(next(3)) - 1); break;
      case 10: Cmd3DSetDepthTest(next(4) != 0); break;
      case 11: {
        const Vec3 p = Point(next, 3, 2, 3);
        const double size = next.Real(1, 12);
        Cmd3DDrawPoint(p.x, p.y + 1, p.z, size, next.Bright());
        break;
      }
      case 12: {
        const Vec3 p = Point(next, 4, 2, 4), q = Point(next, 4, 2, 4);
        const double width = next.Real(1, 4);
        Cmd3DDrawLine(p.x, p.y + 1, p.z, q.x, q.y + 1, q.z, width, next.Bright());
        break;
      }
      case 13: {
        const Vec3 p = Point(next, 2, 1, 2);
        if (next(3) == 0) Cmd3DDrawAxes(p.x, p.y, p.z);
        break;
      }
      case 14: {
        const bool sprite = next(2) != 0;
        const int32_t s = next(2) ? kHoles : kBadge;
        const Vec3 p = Point(next, 3, 1, 3);
        const double size = next.Real(0.04, 0.12);
        if (sprite)
          Cmd3DDrawSpriteBillboard(s, p.x, p.y + 1, p.z, size);
        else
          Cmd3DPrintBillboard(Text("Zap 42"), p.x, p.y + 1, p.z, size * 0.6);
        break;
      }
      case 15:
        Cmd3DPushMatrix();
        Place(next);
        DrawObject(next);
        Cmd3DPushMatrix();
        {
          const Vec3 p = Point(next, 1.5, 0.75, 0);
          Cmd3DSetTranslation(p.x, p.y + 1.25, 0);
        }
        Cmd3DSetScale(0.5, 0.5, 0.5);
        DrawObject(next);
        Cmd3DPopMatrix();
        Cmd3DPopMatrix();
        break;
      default: Cmd3DClearDepth(); break;
    }
  }
  Cmd3DSetDepthTest(1);
}

// 2D over the 3D: the 3D end, then sprites, rectangles, lines and text in alpha modes.
void Over2D(Lcg& next) {
  Cmd3DEnd();
  static const double kAlphaModes[] = {0, -0.5, 0.6, -1};
  for (int k = 0; k < 6; ++k) {
    SetAlphaMode(kAlphaModes[next(4)]);
    const int32_t x = int32_t(next(kW)), y = int32_t(next(kH)), w = int32_t(next(kW)), h = int32_t(next(kH));
    const int32_t colour = next.Bright();
    const double angle = next.Real(-180, 180), zoom = next.Real(0.2, 0.7);
    switch (next(5)) {
      case 0: FillRect(x, y, w / 4 + 4, h / 4 + 4, colour); break;
      case 1: DrawSprite(kBadge, x, y); break;
      case 2: DrawSpriteRotoZoom(kChecker, x, y, angle, zoom); break;
      case 3: PrintText(Text("Score 123"), x, y, 0); break;
      default: DrawLine(x, y, w, h, colour); break;
    }
  }
  SetAlphaMode(0);
}

struct Caster {
  double x, y, z, turn;
  int32_t slot;
};

// Objects above the floor, drawn lit, and again as shadow volumes once the pass is open.
std::vector<Caster> Casters(Lcg& next) {
  static const int32_t kSlots[] = {kBox, kTorus, kBall, kWhiteBox};
  std::vector<Caster> casters(2 + next(3));
  // A braced list is evaluated in order.
  for (Caster& c : casters)
    c = {next.Real(-2.5, 2.5), next.Real(0, 1.5), next.Real(-2.5, 2.5), next.Real(-90, 90), kSlots[next(4)]};
  return casters;
}

void DrawCasters(const std::vector<Caster>& casters) {
  for (const Caster& c : casters) {
    Cmd3DSetTranslation(c.x, c.y, c.z);
    Cmd3DRotate(c.turn, 0.2, 1, 0.1);
    Cmd3DDrawObject(c.slot, 0);
  }
}

void FloorAndCasters(Lcg& next, const std::vector<Caster>& casters) {
  Cmd3DSetTextures(next(2) ? kChecker : -1, -1);
  Cmd3DSetTranslation(0, -1.6, 0);
  Cmd3DDrawObject(kFloor, 0);
  Cmd3DSetTextures(-1, -1);
  DrawCasters(casters);
}

void OpenShadowPass(Lcg& next) {
  const int32_t colour = next.Dark();
  const Vec3 p = Point(next, 3, 2, 3);
  Cmd3DSetLight(-3, colour, p.x, p.y + 9, p.z, 0, 0, 0, 1);
}

void CloseShadowPass() { Cmd3DSetLight(-3, 0, 0, 0, 0, 0, 0, 0, 0); }

void LitStart(Lcg& next, double lowest = 0.25) {
  Begin(next);
  Camera(next, lowest);
  Lights(next);
}

// Scene kinds, by what each puts first; all of them draw more from the seed.
void LitScene(Lcg& next) {
  LitStart(next);
  Fog(next);
  Textures(next, false);
  Mixed(next, 16, false);
  Over2D(next);
}

void CelScene(Lcg& next) {
  LitStart(next);
  if (next(2)) {
    NumberArray ramp;
    const Vec3 b = Point(next, 0.15, 0.15, 0.15);
    const double bands[] = {0.15 + b.x, 0.45 + b.y, 0.65 + b.z, 1.0};
    NumberArrayFromList(ramp, 4, bands);
    Cmd3DSetCelRamp(ramp);
  }
  Cmd3DSetCulling(next(2) ? 1 : -1);  // a cull mode draws the outline
  SpecialLight(next, -2);
  Mixed(next, 12, false);
  Cmd3DSetLight(-2, 0, 0, 0, 0, 0, 0, 0, 0);
  Mixed(next, 4, false);
  Over2D(next);
}

void BumpScene(Lcg& next) {
  LitStart(next);
  Cmd3DSetTextures(next(2) ? kChecker : kSky, kBumps);
  SpecialLight(next, -1);
  for (int k = 0; k < 8; ++k) {
    Place(next);
    DrawObject(next);
  }
  Cmd3DSetTranslation(0, -1.6, 0);
  Cmd3DDrawObject(kFloor, 0);
  Cmd3DSetLight(-1, 0, 0, 0, 0, 0, 0, 0, 0);
  Mixed(next, 4, false);
  Over2D(next);
}

// With clearInside the depth is cleared while the stencil-shadow light is on and the casters
// are drawn again: what follows the clear is drawn after the pass.
void ShadowScene(Lcg& next, bool clearInside) {
  LitStart(next, 0.6);
  Cmd3DSetCulling(int32_t(next(3)) - 1);
  const std::vector<Caster> casters = Casters(next);
  FloorAndCasters(next, casters);
  OpenShadowPass(next);
  DrawCasters(casters);
  if (clearInside) {
    Cmd3DClearDepth();
    DrawCasters(casters);
  } else {
    CloseShadowPass();
  }
  Mixed(next, 6, false);
  Over2D(next);
}

void ShadowPassScene(Lcg& next) { ShadowScene(next, false); }
void ShadowClearScene(Lcg& next) { ShadowScene(next, true); }

// Two 3D frames in one screen frame, the first in a viewport of its own.
void ViewportScene(Lcg& next) {
  const int32_t x = int32_t(next(40)), y = int32_t(next(30));
  SetViewport(x, y, 140, 110);
  LitStart(next);
  Cmd3DSetSphereMapping(1);
  Cmd3DSetTextures(kSky, -1);
  Mixed(next, 10, false);
  Cmd3DEnd();
  SetViewport(0, 0, 0, 0);
  LitStart(next);
  Mixed(next, 8, false);
  Over2D(next);
}

// 3D into a render target, then the target as a texture and as a sprite.
void TargetScene(Lcg& next) {
  UseOffscreen(kOffscreen);
  FillRect(0, 0, 96, 72, next.Bright());
  LitStart(next);
  Fog(next);
  Mixed(next, 10, false);
  Cmd3DEnd();
  UseOffscreen(-1);
  LitStart(next);
  Cmd3DSetTextures(kTarget, -1);
  Place(next);
  Cmd3DDrawObject(kWhiteBox, 0);
  Mixed(next, 6, true);
  Over2D(next);
  const int32_t x = int32_t(next(120)), y = int32_t(next(90));
  DrawSpriteStretched(kTarget, x, y, 80, 60);
}

// Special modes switched on and off inside one frame, depth clears and frames begun anew.
void MixedScene(Lcg& next) {
  for (int frame = 0; frame < 2; ++frame) {
    LitStart(next);
    Fog(next);
    for (int k = 0; k < 5; ++k) {
      switch (next(5)) {
        case 0: SpecialLight(next, -1); break;
        case 1: SpecialLight(next, -2); break;
        case 2: OpenShadowPass(next); break;
        case 3: Cmd3DSetLight(-int32_t(1 + next(3)), 0, 0, 0, 0, 0, 0, 0, 0); break;
        default: break;
      }
      Mixed(next, 5, true);
    }
    if (frame == 0 && next(2)) Cmd3DEnd();
  }
  Over2D(next);
}

// The same shadows in two frames with the frame end between them, each frame seen from a
// camera of its own: the second frame's volumes are the first frame's, but for a caster moved
// and a tweened ball whose reference frame changed.
void StillShadowScene(Lcg& next) {
  std::vector<Caster> casters = Casters(next);
  const int32_t colour = next.Dark();
  const Vec3 light = Point(next, 3, 2, 3);
  for (int frame = 0; frame < 2; ++frame) {
    LitStart(next, 0.6);
    if (frame == 1) casters[0].x += 0.8;
    FloorAndCasters(next, casters);
    Cmd3DSetTranslation(1.5, 0.5, -1.5);
    Cmd3DDrawObjectTweened(kBall, 0, 1, 0.5, 0);
    Cmd3DSetLight(-3, colour, light.x, light.y + 9, light.z, 0, 0, 0, 1);
    DrawCasters(casters);
    Cmd3DSetTranslation(1.5, 0.5, -1.5);
    Cmd3DDrawObjectTweened(kBall, frame, 1 - frame, 0.5, 0);
    Cmd3DDrawObjectTweened(kBall, 0, 1, frame ? 0.9 : 0.2, 0);
    CloseShadowPass();
    if (frame == 0) {
      Cmd3DEnd();
      ShowScreen();
    }
  }
  Over2D(next);
}

constexpr int kSceneCount = 11;

void Scene(int index) {
  Lcg next{uint32_t(7919 * index + 101)};
  static void (*const kScenes[kSceneCount])(Lcg&) = {LitScene,         CelScene,      BumpScene,       ShadowPassScene,
                                                     ShadowClearScene, ViewportScene, TargetScene,     MixedScene,
                                                     ShadowClearScene, LitScene,      StillShadowScene};
  kScenes[index](next);
}

// The window's back buffer, top row first.
RgbaImage Shown() {
  RgbaImage image;
  EXPECT_TRUE(ResizeImage(image, kW, kH));
  std::vector<uint8_t> rows(size_t(kW) * kH * 4);
  BeginOwnGl();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  for (int y = 0; y < kH; ++y)
    memcpy(image.pixels + size_t(y) * kW * 4, &rows[size_t(kH - 1 - y) * kW * 4], size_t(kW) * 4);
  for (int i = 0; i < kW * kH; ++i) image.pixels[4 * i + 3] = 255;
  return image;
}

// Pixels whose colour differs, the first few named in failures.
int32_t Differing(const RgbaImage& shown, const RgbaImage& want, const std::string& what) {
  int32_t differ = 0;
  for (int32_t i = 0; i < kW * kH; ++i) {
    const uint8_t* a = shown.pixels + size_t(i) * 4;
    const uint8_t* b = want.pixels + size_t(i) * 4;
    if (memcmp(a, b, 3) == 0) continue;
    if (differ++ < 5)
      ADD_FAILURE() << what << " pixel " << i % kW << "," << i / kW << ": " << int(a[0]) << " " << int(a[1]) << " "
                    << int(a[2]) << ", want " << int(b[0]) << " " << int(b[1]) << " " << int(b[2]);
  }
  return differ;
}

std::string PinnedName(int index) { return "scene_" + std::to_string(index) + ".png"; }

// With BRINDLE_PIN_PICTURES_TO the picture is pinned under name; else it must equal the one
// pinned, and is kept in BRINDLE_KEEP_SHOWN_IN when it does not.
void ExpectAsPinned(const RgbaImage& shown, const std::string& name, const std::string& what) {
  if (const char* pinTo = getenv("BRINDLE_PIN_PICTURES_TO")) {
    const std::string file = std::string(pinTo) + "/" + name;
    EXPECT_TRUE(SaveImageFile(file.c_str(), shown)) << file;
    return;
  }
  RgbaImage pinned;
  const std::string file = std::string(BRINDLE_PICTURES3D) + "/" + name;
  ASSERT_TRUE(LoadPngImage(pinned, file.c_str(), -1)) << file;
  ASSERT_EQ(pinned.width, kW);
  ASSERT_EQ(pinned.height, kH);
  const int32_t differ = Differing(shown, pinned, what);
  EXPECT_EQ(differ, 0);
  const char* keepIn = getenv("BRINDLE_KEEP_SHOWN_IN");
  if (differ && keepIn) SaveImageFile((std::string(keepIn) + "/shown_" + name).c_str(), shown);
  ReleaseImage(pinned);
}

TEST(Pictures3D, ScenesAreAsPinned) {
  ASSERT_TRUE(OpenContext()) << "no GL window (run under Xvfb)";
  SetClearColour(0x302418);
  ShowScreen();
  for (int i = 0; i < kSceneCount; ++i) {
    SCOPED_TRACE("scene " + std::to_string(i));
    Scene(i);
    RgbaImage shown = Shown();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ShowScreen();
    ExpectAsPinned(shown, PinnedName(i), "scene " + std::to_string(i));
    ReleaseImage(shown);
  }
  CloseContext();
}

// ---- Frames that depend on nothing drawn before them ----

// A frame with cel shading, a shadow pass, culling, textures, fog and 2D of its own, over a
// filled screen. It sets the settings a program keeps between frames (target, viewport,
// mipmaps, alpha mode, cel ramp).
void ReferenceFrame() {
  Lcg next{4242};
  UseOffscreen(-1);
  SetViewport(0, 0, 0, 0);
  Cmd3DSetMipmapping(0);
  SetAlphaMode(0);
  FillRect(0, 0, kW, kH, 0x204060);
  // First a cel-shaded 3D frame on a ramp of its own, then a second one.
  NumberArray ramp;
  NumberArrayFromValues(ramp, 3, 0.3, 0.7, 1.0);
  Cmd3DSetCelRamp(ramp);
  Lcg cel{7920};
  CelScene(cel);
  LitStart(next, 0.6);
  Cmd3DSetCulling(1);
  Cmd3DSetFog(0x406080, 0, 8, 30);
  const std::vector<Caster> casters = Casters(next);
  FloorAndCasters(next, casters);
  OpenShadowPass(next);
  DrawCasters(casters);
  CloseShadowPass();
  Cmd3DSetTextures(kChecker, kSky);
  for (int k = 0; k < 6; ++k) {
    Place(next);
    DrawObject(next);
  }
  Mixed(next, 10, false);
  Over2D(next);
}

// The frame of the report: the depth cleared while the stencil-shadow light is on.
void ClearedShadowFrame(Lcg& next) {
  Cmd3DBegin(1, 60, 60);
  Cmd3DSetCamera(0, 4, 8, 0, 0, 0);
  Cmd3DSetLight(0, 0xFFFFFF, 0, 0, 0, 0.3, -1, -0.5, 180);
  Cmd3DSetLight(-3, 0, 0, 8, 0, 0, 0, 0, 1);
  Cmd3DClearDepth();
  Place(next);
  Cmd3DDrawObject(kBox, 0);
  Cmd3DEnd();
}

// The viewport changed while the stencil-shadow light is on, and put back.
void ViewportShadowFrame(Lcg& next) {
  LitStart(next, 0.6);
  const std::vector<Caster> casters = Casters(next);
  FloorAndCasters(next, casters);
  OpenShadowPass(next);
  DrawCasters(casters);
  SetViewport(10, 10, 150, 110);
  DrawCasters(casters);
  SetViewport(0, 0, 0, 0);
  Mixed(next, 4, false);
  Cmd3DEnd();
}

// A cel-shaded box with its outline the last thing drawn.
void OutlineLastFrame(Lcg& next) {
  LitStart(next);
  Cmd3DSetCulling(-1);
  SpecialLight(next, -2);
  Place(next);
  Cmd3DDrawObject(kBox, 0);
  Cmd3DEnd();
}

void CulledFrame(Lcg& next, int32_t mode) {
  LitStart(next);
  Cmd3DSetCulling(mode);
  for (int k = 0; k < 6; ++k) {
    Place(next);
    DrawObject(next);
  }
  Cmd3DDrawSpriteBillboard(kBadge, 0, 1, 0, 0.1);
  Cmd3DEnd();
}

void CulledBackFrame(Lcg& next) { CulledFrame(next, -1); }
void UnculledFrame(Lcg& next) { CulledFrame(next, 0); }
void CulledFrontFrame(Lcg& next) { CulledFrame(next, 1); }

void TwoDOverThreeDFrame(Lcg& next) {
  LitStart(next);
  Mixed(next, 6, false);
  Over2D(next);
  Over2D(next);
}

TEST(Frames3D, AFrameDrawsTheSameAfterEveryKindOfEarlierFrame) {
  ASSERT_TRUE(OpenContext()) << "no GL window (run under Xvfb)";
  ReferenceFrame();
  RgbaImage fresh = Shown();
  CloseContext();
  const char* keepIn = getenv("BRINDLE_KEEP_SHOWN_IN");
  const struct {
    const char* name;
    void (*frame)(Lcg&);
  } earlier[] = {
      {"a shadow pass", ShadowPassScene},
      {"shadows and a depth clear", ShadowClearScene},
      {"the depth cleared in a shadow frame", ClearedShadowFrame},
      {"the viewport changed in a shadow frame", ViewportShadowFrame},
      {"cel shading", CelScene},
      {"a cel outline last", OutlineLastFrame},
      {"bump mapping", BumpScene},
      {"lights and fog", LitScene},
      {"cull mode -1", CulledBackFrame},
      {"cull mode 0", UnculledFrame},
      {"cull mode 1", CulledFrontFrame},
      {"a viewport", ViewportScene},
      {"a render target", TargetScene},
      {"2D over 3D", TwoDOverThreeDFrame},
      {"special modes mixed", MixedScene},
  };
  for (const auto& e : earlier)
    for (const bool frameEnd : {true, false}) {
      const std::string what = std::string("after ") + e.name + (frameEnd ? " and the frame end" : "");
      SCOPED_TRACE(what);
      ASSERT_TRUE(OpenContext());
      Lcg next{31};
      e.frame(next);
      if (frameEnd) ShowScreen();
      ReferenceFrame();
      RgbaImage shown = Shown();
      EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
      CloseContext();
      const int32_t differ = Differing(shown, fresh, what);
      EXPECT_EQ(differ, 0);
      if (differ && keepIn) {
        SaveImageFile((std::string(keepIn) + "/fresh_frame.png").c_str(), fresh);
        SaveImageFile((std::string(keepIn) + "/shown_" + e.name + (frameEnd ? ", frame end" : "") + ".png").c_str(),
                      shown);
      }
      ReleaseImage(shown);
    }
  ReleaseImage(fresh);
}

// ---- Frames that depend on nothing an earlier frame left ----

constexpr int32_t kBareTorus = 7, kBareBall = 8;  // built without normals
constexpr int32_t kGrab = 15;

// The media of the scenes, and meshes that have no normals of their own.
bool OpenLeakContext() {
  if (!OpenContext()) return false;
  Cmd3DSetAutoNormals(0);
  BuildTorus(kBareTorus);
  BuildBall(kBareBall);
  Cmd3DSetAutoNormals(2);
  SetClearColour(0x302418);
  ShowScreen();
  return true;
}

// What a program keeps from frame to frame by its own choice, set the same way at the start
// of every frame: the cel ramp, the viewport and the target drawn into.
void KeptSettings() {
  UseOffscreen(-1);
  SetViewport(0, 0, 0, 0);
  NumberArray ramp;
  NumberArrayFromValues(ramp, 3, 0.3, 0.7, 1.0);
  Cmd3DSetCelRamp(ramp);
}

// Sprites magnified on the 2D screen with smoothing off.
void CrispSprites(Lcg& next) {
  FillRect(0, 0, kW, kH, 0x203040);
  SetSmoothFiltering(0);
  static const int32_t kSprites[] = {kChecker, kHoles, kSky, kBadge, kBumps};
  for (int32_t s : kSprites) {
    const int32_t x = int32_t(next(kW / 2)), y = int32_t(next(kH / 2));
    DrawSpriteStretched(s, x, y, 70 + int32_t(next(60)), 60 + int32_t(next(50)));
  }
}

// Bare meshes and textured ones.
void SomeObjects(Lcg& next) {
  static const int32_t kSlots[] = {kBareTorus, kBareBall, kBox, kWhiteBox, kTorus};
  for (int k = 0; k < 5; ++k) {
    Place(next);
    const int32_t slot = k < 2 ? kSlots[k] : kSlots[next(5)];
    if (slot == kBareBall)
      Cmd3DDrawObjectTweened(slot, 0, 1, next.Real(0, 1), 0);
    else
      Cmd3DDrawObject(slot, 0);
  }
}

// With the pair given.
void LitObjects(Lcg& next, int32_t first, int32_t second) {
  Cmd3DSetTextures(first, second);
  SomeObjects(next);
}

void TwoUnitsFrame(Lcg& next) {
  FillRect(0, 0, kW, kH, 0x182028);
  LitStart(next);
  LitObjects(next, kChecker, kSky);
  Cmd3DEnd();
}

// The mipmapped copies of a pair set while mipmapping was on.
void MipmappedPairFrame(Lcg& next) {
  FillRect(0, 0, kW, kH, 0x182028);
  LitStart(next);
  Cmd3DSetMipmapping(1);
  LitObjects(next, kChecker, kSky);
  Cmd3DEnd();
}

// Mipmapping switched on, and off, after the pair was set: the draws bind what it says then.
void MipmapsAfterThePairFrame(Lcg& next, bool on) {
  FillRect(0, 0, kW, kH, 0x182028);
  LitStart(next);
  Cmd3DSetMipmapping(on ? 0 : 1);
  Cmd3DSetTextures(kChecker, kSky);
  Cmd3DSetMipmapping(on ? 1 : 0);
  SomeObjects(next);
  Cmd3DEnd();
}

void MipmapsOnAfterThePairFrame(Lcg& next) { MipmapsAfterThePairFrame(next, true); }
void MipmapsOffAfterThePairFrame(Lcg& next) { MipmapsAfterThePairFrame(next, false); }

void BumpFrame(Lcg& next) {
  FillRect(0, 0, kW, kH, 0x182028);
  LitStart(next);
  SpecialLight(next, -1);
  LitObjects(next, next(2) ? kChecker : kSky, kBumps);
  Cmd3DEnd();
}

void CelFrame(Lcg& next) {
  FillRect(0, 0, kW, kH, 0x182028);
  LitStart(next);
  Cmd3DSetCulling(next(2) ? 1 : -1);
  SpecialLight(next, -2);
  LitObjects(next, next(2) ? kChecker : -1, -1);
  Cmd3DEnd();
}

void ShadowFrame(Lcg& next) {
  FillRect(0, 0, kW, kH, 0x182028);
  LitStart(next, 0.6);
  std::vector<Caster> casters = Casters(next);
  casters[0].slot = kBareTorus;
  casters[1].slot = kBareBall;
  FloorAndCasters(next, casters);
  OpenShadowPass(next);
  DrawCasters(casters);
  CloseShadowPass();
  Cmd3DEnd();
}

// Bare meshes under ordinary lights alone: what they show depends on their normals.
void BareLitFrame(Lcg& next) {
  FillRect(0, 0, kW, kH, 0x182028);
  LitStart(next);
  LitObjects(next, -1, -1);
  Cmd3DEnd();
}

void BillboardFrame(Lcg& next) {
  FillRect(0, 0, kW, kH, 0x182028);
  LitStart(next);
  static const int32_t kSprites[] = {kChecker, kHoles, kSky, kBadge};
  for (int32_t s : kSprites) {
    const Vec3 p = Point(next, 2.5, 1, 2.5);
    Cmd3DDrawSpriteBillboard(s, p.x, p.y + 1, p.z, next.Real(0.08, 0.14));
  }
  Cmd3DEnd();
}

void TextBillboardFrame(Lcg& next) {
  FillRect(0, 0, kW, kH, 0x182028);
  LitStart(next);
  for (int k = 0; k < 3; ++k) {
    const Vec3 p = Point(next, 1.5, 1, 1.5);
    Cmd3DPrintBillboard(Text("Zap 42"), p.x, p.y + 1, p.z, next.Real(0.08, 0.12));
  }
  Cmd3DEnd();
}

// The font's sprite as the texture of an object.
void FontTextureFrame(Lcg& next) {
  LitStart(next);
  Cmd3DSetTextures(kFirstFontSprite + kFont, -1);
  Place(next);
  Cmd3DDrawObject(kWhiteBox, 0);
  Cmd3DEnd();
}

// A lit floor, a 3D line or point, then a grab with the drawing key, drawn back.
void GrabFrame(Lcg& next, bool line) {
  FillRect(0, 0, kW, kH, 0x8000FF);
  LitStart(next, 0.6);
  FloorAndCasters(next, {});
  if (line)
    Cmd3DDrawLine(-2, 0, -2, 2, 1, 2, 3, 0x40FFFF);
  else
    Cmd3DDrawPoint(0, 0.5, 0, 8, 0x40FFFF);
  Cmd3DEnd();
  GrabSprite(kGrab, 20, 20, 100, 80);
  DrawSprite(kGrab, 130, 90);
}

void GrabAfterLineFrame(Lcg& next) { GrabFrame(next, true); }
void GrabAfterPointFrame(Lcg& next) { GrabFrame(next, false); }

// Rectangles over the whole screen and parts of it.
void RectanglesFrame(Lcg& next) {
  FillRect(0, 0, kW, kH, next.Bright());
  for (int k = 0; k < 4; ++k)
    FillRect(int32_t(next(kW)), int32_t(next(kH)), 30 + int32_t(next(60)), 20 + int32_t(next(40)), next.Bright());
}

using FrameFn = void (*)(Lcg&);

// The frame of seed drawn on the screen as it is, read back before its frame end.
RgbaImage DrawnFrame(FrameFn frame, uint32_t seed) {
  Lcg next{seed};
  KeptSettings();
  frame(next);
  RgbaImage shown = Shown();
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  ShowScreen();
  return shown;
}

// The frame as it comes out in a context of its own, with nothing drawn before it.
RgbaImage FrameAlone(FrameFn frame, uint32_t seed) {
  EXPECT_TRUE(OpenLeakContext());
  RgbaImage shown = DrawnFrame(frame, seed);
  CloseContext();
  return shown;
}

void KeepDiffering(const std::string& what, const RgbaImage& alone, const RgbaImage& shown) {
  const char* keepIn = getenv("BRINDLE_KEEP_SHOWN_IN");
  if (!keepIn) return;
  SaveImageFile((std::string(keepIn) + "/alone_" + what + ".png").c_str(), alone);
  SaveImageFile((std::string(keepIn) + "/shown_" + what + ".png").c_str(), shown);
}

TEST(Frames3D, ALaterFrameOwesNothingToWhatAnEarlierOneDrewOrBound) {
  const struct {
    const char* name;
    FrameFn earlier, later;
  } cases[] = {
      {"both texture units after crisp 2D sprites", CrispSprites, TwoUnitsFrame},
      {"the bump colour sprite after crisp 2D sprites", CrispSprites, BumpFrame},
      {"sprite billboards after crisp 2D sprites", CrispSprites, BillboardFrame},
      {"a pair bound plain at its draws after crisp 2D sprites", CrispSprites, MipmapsOffAfterThePairFrame},
      {"a pair bound mipmapped at its draws after it was set mipmapped", MipmappedPairFrame,
       MipmapsOnAfterThePairFrame},
      {"text billboards after the font as a texture", FontTextureFrame, TextBillboardFrame},
      {"bare meshes lit after cel shading", CelFrame, BareLitFrame},
      {"bare meshes lit after bump mapping", BumpFrame, BareLitFrame},
      {"bare meshes lit after stencil shadows", ShadowFrame, BareLitFrame},
      {"rectangles after a grab that followed a 3D line", GrabAfterLineFrame, RectanglesFrame},
      {"rectangles after a grab that followed a 3D point", GrabAfterPointFrame, RectanglesFrame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RgbaImage alone = FrameAlone(c.later, 77);
    ASSERT_TRUE(OpenLeakContext());
    RgbaImage before = DrawnFrame(c.earlier, 76);
    ReleaseImage(before);
    RgbaImage shown = DrawnFrame(c.later, 77);
    CloseContext();
    const int32_t differ = Differing(shown, alone, c.name);
    EXPECT_EQ(differ, 0);
    if (differ) KeepDiffering(c.name, alone, shown);
    ReleaseImage(alone);
    ReleaseImage(shown);
  }
}


// MixedScene may texture with the render target: its picture is drawn first, as a program
// keeps it.
void TargetAndMixedScene(Lcg& next) {
  UseOffscreen(kOffscreen);
  FillRect(0, 0, 96, 72, next.Bright());
  UseOffscreen(-1);
  MixedScene(next);
}

// Seeded random frames of every kind above and of the pinned scenes' kinds, each drawn alone
// and then among all the others in shuffled orders: nothing a frame shows may depend on the
// frames drawn before it.
TEST(Frames3D, RandomFramesInShuffledOrdersAreAsEachDrawnAlone) {
  const struct {
    const char* name;
    FrameFn frame;
  } kinds[] = {
      {"crisp 2D sprites", CrispSprites},
      {"two texture units", TwoUnitsFrame},
      {"a mipmapped pair", MipmappedPairFrame},
      {"mipmaps on after the pair", MipmapsOnAfterThePairFrame},
      {"mipmaps off after the pair", MipmapsOffAfterThePairFrame},
      {"bump mapping", BumpFrame},
      {"cel shading", CelFrame},
      {"stencil shadows", ShadowFrame},
      {"bare meshes lit", BareLitFrame},
      {"sprite billboards", BillboardFrame},
      {"text billboards", TextBillboardFrame},
      {"the font as a texture", FontTextureFrame},
      {"a grab after a 3D line", GrabAfterLineFrame},
      {"a grab after a 3D point", GrabAfterPointFrame},
      {"rectangles", RectanglesFrame},
      {"a lit scene", LitScene},
      {"a cel scene", CelScene},
      {"a bump scene", BumpScene},
      {"a shadow pass scene", ShadowPassScene},
      {"a shadow scene with a depth clear", ShadowClearScene},
      {"a viewport scene", ViewportScene},
      {"a render target scene", TargetScene},
      {"special modes mixed", TargetAndMixedScene},
      {"still shadows over two frames", StillShadowScene},
  };
  constexpr int kKinds = int(sizeof kinds / sizeof kinds[0]);
  Lcg next{2024};
  uint32_t seeds[kKinds];
  std::vector<RgbaImage> alone;
  for (int k = 0; k < kKinds; ++k) {
    seeds[k] = next(1u << 24);
    alone.push_back(FrameAlone(kinds[k].frame, seeds[k]));
  }
  for (int order = 0; order < 3; ++order) {
    int sequence[kKinds];
    for (int k = 0; k < kKinds; ++k) sequence[k] = k;
    for (int k = kKinds - 1; k > 0; --k) std::swap(sequence[k], sequence[next(uint32_t(k + 1))]);
    ASSERT_TRUE(OpenLeakContext());
    for (int position = 0; position < kKinds; ++position) {
      const int k = sequence[position];
      const std::string what = std::string(kinds[k].name) + " in order " + std::to_string(order) + " after " +
                               (position ? kinds[sequence[position - 1]].name : "nothing");
      SCOPED_TRACE(what);
      RgbaImage shown = DrawnFrame(kinds[k].frame, seeds[k]);
      const int32_t differ = Differing(shown, alone[size_t(k)], what);
      EXPECT_EQ(differ, 0);
      if (differ) KeepDiffering(what, alone[size_t(k)], shown);
      ReleaseImage(shown);
    }
    CloseContext();
  }
  for (RgbaImage& image : alone) ReleaseImage(image);
}

// ---- Shadows from any eye ----

// A floor, a slab held up over it, a smaller one above that, a block standing on the floor
// and a roof of one square (a mesh with open edges), under a point light almost overhead.
// Every caster is an unturned box or square, so which pixels lie in shadow is told on the
// CPU: the first thing each pixel's ray meets, and whether the way from there to the light
// passes through a caster.
struct EyeBox {
  double centre[3], half[3];
};
constexpr EyeBox kEyeBoxes[] = {
    {{0, 2, 0}, {1.5, 0.5, 1.5}}, {{0.8, 4, 0.6}, {1, 0.4, 1}}, {{3.5, 0.6, 1.5}, {0.5, 0.5, 0.5}}};
constexpr EyeBox kEyeRoof = {{-3.5, 2.2, -4}, {1.5, 0, 1.5}};  // the floor's square, facing up
constexpr double kEyeLight[3] = {-1, 14, -0.6};
constexpr double kEyeFar = 60, kEyeFloorHalf = 48;  // the floor scaled 8 times

void EyeFrame(const double eye[3], const double target[3], double nearClip, bool shadows) {
  Cmd3DBegin(nearClip, kEyeFar, 60);
  Cmd3DSetCamera(eye[0], eye[1], eye[2], target[0], target[1], target[2]);
  Cmd3DSetLight(0, 0xFFFFFF, 0, 0, 0, 0.3, -1, 0.2, 180);
  Cmd3DSetCulling(0);
  Cmd3DSetTextures(-1, -1);
  Cmd3DSetTranslation(0, 0, 0);
  Cmd3DSetScale(kEyeFloorHalf / 6, 1, kEyeFloorHalf / 6);
  Cmd3DDrawObject(kFloor, 0);
  auto boxes = [] {
    for (const EyeBox& b : kEyeBoxes) {
      Cmd3DSetTranslation(b.centre[0], b.centre[1], b.centre[2]);
      Cmd3DSetScale(b.half[0], b.half[1], b.half[2]);
      Cmd3DDrawObject(kBox, 0);
    }
    Cmd3DSetTranslation(kEyeRoof.centre[0], kEyeRoof.centre[1], kEyeRoof.centre[2]);
    Cmd3DSetScale(kEyeRoof.half[0] / 6, 1, kEyeRoof.half[2] / 6);
    Cmd3DDrawObject(kFloor, 0);
  };
  boxes();
  if (shadows) {
    Cmd3DSetLight(-3, 0x101010, kEyeLight[0], kEyeLight[1], kEyeLight[2], 0, 0, 0, 1);
    boxes();
    CloseShadowPass();
  }
  Cmd3DEnd();
}

// The part [lo, hi] of o + t d (t from 0 to tMax) inside the box; false when none.
bool InBox(const double o[3], const double d[3], double tMax, const EyeBox& b, double& lo, double& hi) {
  lo = 0;
  hi = tMax;
  for (int k = 0; k < 3; ++k) {
    const double low = b.centre[k] - b.half[k], high = b.centre[k] + b.half[k];
    if (d[k] == 0) {
      if (o[k] < low || o[k] > high) return false;
      continue;
    }
    double t0 = (low - o[k]) / d[k], t1 = (high - o[k]) / d[k];
    if (t0 > t1) std::swap(t0, t1);
    lo = std::max(lo, t0);
    hi = std::min(hi, t1);
    if (lo > hi) return false;
  }
  return true;
}

// Where o + t d (t from above 0 to tMax) meets the roof; -1 when it does not.
double OnRoof(const double o[3], const double d[3], double tMax) {
  if (d[1] == 0) return -1;
  const double t = (kEyeRoof.centre[1] - o[1]) / d[1];
  if (!(t > 1e-6 && t <= tMax)) return -1;
  if (std::fabs(o[0] + t * d[0] - kEyeRoof.centre[0]) > kEyeRoof.half[0]) return -1;
  if (std::fabs(o[2] + t * d[2] - kEyeRoof.centre[2]) > kEyeRoof.half[2]) return -1;
  return t;
}

// The casters the way from p to the light passes through (a point on a box's side facing
// away from the light passes through its own box).
int CastersTowardsLight(const double p[3]) {
  const double d[3] = {kEyeLight[0] - p[0], kEyeLight[1] - p[1], kEyeLight[2] - p[2]};
  int n = OnRoof(p, d, 1.0) > 0;
  for (const EyeBox& b : kEyeBoxes) {
    double lo, hi;
    n += InBox(p, d, 1.0, b, lo, hi) && hi - lo > 1e-5;
  }
  return n;
}

// Per pixel, top row first: whether what the pixel shows lies in shadow, by the camera the
// renderer drew with (a perspective projection).
std::vector<bool> TrueShadow(const double eye[3], double nearClip) {
  const float* p = Renderer3D->Viewer().Projection();
  const float* v = Renderer3D->Viewer().View();
  std::vector<bool> shadow(size_t(kW) * kH, false);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const double nx = (x + 0.5) / kW * 2 - 1, ny = 1 - (y + 0.5) / kH * 2;
      const double e[3] = {(nx - p[8]) / p[0], (ny - p[9]) / p[5], -1};  // eye space, depth 1
      const double d[3] = {v[0] * e[0] + v[1] * e[1] + v[2] * e[2], v[4] * e[0] + v[5] * e[1] + v[6] * e[2],
                           v[8] * e[0] + v[9] * e[1] + v[10] * e[2]};
      // t along d is the depth in front of the eye.
      double nearest = kEyeFar + 1;
      if (d[1] != 0) {
        const double t = -eye[1] / d[1];
        const double fx = eye[0] + t * d[0], fz = eye[2] + t * d[2];
        if (t > 0 && std::fabs(fx) <= kEyeFloorHalf && std::fabs(fz) <= kEyeFloorHalf) nearest = t;
      }
      for (const EyeBox& b : kEyeBoxes) {
        double lo, hi;
        if (InBox(eye, d, kEyeFar + 1, b, lo, hi) && lo > 0 && lo < nearest) nearest = lo;
      }
      const double roof = OnRoof(eye, d, kEyeFar + 1);
      const bool underRoof = roof > 0 && roof < nearest && eye[1] < kEyeRoof.centre[1];
      if (roof > 0 && roof < nearest) nearest = roof;
      if (nearest < nearClip || nearest > kEyeFar) continue;
      const double at[3] = {eye[0] + nearest * d[0], eye[1] + nearest * d[1], eye[2] + nearest * d[2]};
      // The roof's underside faces away from the light.
      shadow[size_t(y) * kW + x] = underRoof || CastersTowardsLight(at) > 0;
    }
  return shadow;
}

std::string EyePictureName(int index) { return "shadow_eye_" + std::to_string(index) + ".png"; }

// From every eye, the pixels the shadow pass darkens are the pixels in shadow: walking up to
// the slab's shadow, into it, under both slabs, out again, and from outside every shadow,
// where the pictures are also as pinned (but for an eye whose near plane reaches into one).
TEST(Shadows3D, EveryEyeSeesTheShadowsWhereTheyAre) {
  ASSERT_TRUE(OpenContext()) << "no GL window (run under Xvfb)";
  SetClearColour(0x302418);
  ShowScreen();
  const struct Eye {
    const char* name;
    double eye[3], look[3];  // the target is eye + look
    double nearClip;
    int volumes;  // the shadow volumes the eye stands in
    bool pinned;
  } eyes[] = {
      {"high above", {-2, 7, 5}, {3, -7, -4.5}, 0.1, 0, true},
      {"low, from the side", {-8, 1.2, 0.5}, {8, -0.9, 0}, 0.1, 0, true},
      {"walking up to the slab's shadow", {-4.5, 0.8, 0.5}, {3, -1.1, 0.5}, 0.1, 0, true},
      {"at the shadow's edge", {-2.0, 0.8, 0.5}, {3, -1.1, 0.5}, 0.1, 0, true},
      {"just inside it", {-1.4, 0.8, 0.5}, {3, -1.1, 0.5}, 0.1, 1, false},
      {"0.63 into it", {-0.9, 0.8, 0.5}, {3, -1.1, 0.5}, 0.1, 1, false},
      {"under the slab", {0.0, 0.8, 0.5}, {3, -1.1, 0.5}, 0.1, 1, false},
      {"under both slabs", {0.8, 0.8, 0.5}, {3, -1.1, 0.5}, 0.1, 2, false},
      {"under both slabs, looking back", {1.3, 0.8, 0.5}, {-3, -1.1, -0.6}, 0.1, 2, false},
      {"under the upper slab alone", {2.0, 0.8, 0.5}, {3, -1.1, 0.5}, 0.1, 1, false},
      {"out again", {3.0, 0.8, 0.2}, {-3, -1.1, 0.6}, 0.1, 0, true},
      {"under the slab, looking up at it", {-0.8, 0.5, -0.8}, {0.8, 1.2, 0.8}, 0.1, 1, false},
      {"outside, the near plane inside", {-2.2, 1.2, 0.5}, {3, -1.1, 0.5}, 1.0, 0, false},
      {"under the roof", {-3.6, 0.8, -4.2}, {3, -1.1, 0.5}, 0.1, 1, false},
      {"under the roof, looking down along its shadow", {-4.6, 1.9, -4.4}, {-0.4, -2, -0.5}, 0.1, 1, false},
      {"under the roof, looking up at it", {-3.0, 0.5, -3.6}, {-0.8, 1.2, -0.6}, 0.1, 1, false},
  };
  int index = 0;
  for (const Eye& e : eyes) {
    SCOPED_TRACE(e.name);
    const int i = index++;
    const double target[3] = {e.eye[0] + e.look[0], e.eye[1] + e.look[1], e.eye[2] + e.look[2]};
    ASSERT_EQ(CastersTowardsLight(e.eye), e.volumes);
    EyeFrame(e.eye, target, e.nearClip, false);
    RgbaImage unshadowed = Shown();
    ShowScreen();
    EyeFrame(e.eye, target, e.nearClip, true);
    RgbaImage shown = Shown();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<bool> truth = TrueShadow(e.eye, e.nearClip);
    ShowScreen();
    int32_t inShadow = 0, covered = 0, spilled = 0;
    for (int32_t k = 0; k < kW * kH; ++k) {
      const bool darkened = memcmp(shown.pixels + size_t(k) * 4, unshadowed.pixels + size_t(k) * 4, 3) != 0;
      inShadow += truth[size_t(k)];
      covered += truth[size_t(k)] && darkened;
      spilled += !truth[size_t(k)] && darkened;
    }
    printf("%-36s in shadow %6d  covered %6.2f %%  darkened outside %6.2f %% of it\n", e.name, inShadow,
           100.0 * covered / std::max(inShadow, 1), 100.0 * spilled / std::max(inShadow, 1));
    EXPECT_GT(inShadow, 1500);  // the eye sees a shadow worth measuring
    // Without depth clamping shadows are counted in front of what pixels show, which holds only
    // while the near plane lies outside every volume.
    if (e.pinned || DepthClampListed()) {
      EXPECT_GE(covered, 0.98 * inShadow);
      EXPECT_LE(spilled, 0.02 * inShadow);
    }
    if (e.pinned) ExpectAsPinned(shown, EyePictureName(i), e.name);
    ReleaseImage(shown);
    ReleaseImage(unshadowed);
  }
  CloseContext();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
