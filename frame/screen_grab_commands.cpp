/*
 * Checks that the engine runs, then passes each command to the screen object's grabs. Tiled image
 * 0 is the background; the cross-fade borrows 1 for the new picture and 2 for the old screen, and
 * ends by grabbing its result into 0. The saving and loading commands clear the last error code
 * before any check, so a code found afterwards comes from that call.
 */
#include "frame/screen_grab_commands.h"

#include "frame/commands_2d.h"
#include "frame/frame_end.h"
#include "frame/drawing_layer.h"
#include "frame/screen_object.h"
#include "frame/timers.h"
#include "runtime/error_words.h"
#include "system/media_archive.h"
#include "system/program_objects.h"
#include "system/saving.h"

namespace {

bool SpriteNumberOk(int32_t n) { return ProgramSpriteNumberOk(n); }

// A media name through the data archive into output (room for 1024 characters).
bool ResolveMedia(const EngineString& name, char* output) {
  return ResolveMediaFile(DataArchive, name.data, output, true);
}

}  // namespace

void GrabSprite(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
  if (!EngineRunning("GrabSprite") || !SpriteNumberOk(n)) return;
  // The rectangle is cut to the drawing surface; if nothing of it is left, sprite n is deleted.
  ScreenObject->Grabs().GrabSprite(n, x, y, w, h);
}

void SaveScreenImage(const EngineString& name) {
  ClearLastErrorCode();
  if (!EngineRunning("SaveScreenImage")) {
    SetLastErrorCode(kErrorNoSuchFile);  // nothing was saved
    return;
  }
  std::string failure;
  if (!ScreenObject->Grabs().SaveScreenImage(name.data, failure))
    ReportFailedSave(name.data ? name.data : "", "the screen picture", failure);
}

void SaveSpriteImage(const EngineString& name, int32_t n) {
  ClearLastErrorCode();
  // Tested before the engine so that a bad number keeps its own error instead of the missing-file
  // one.
  if (!SpriteNumberOk(n)) return;
  if (!EngineRunning("SaveSpriteImage")) {
    SetLastErrorCode(kErrorNoSuchFile);
    return;
  }
  std::string failure;
  if (!ScreenObject->Grabs().SaveSpriteImage(n, name.data, failure))
    ReportFailedSave(name.data ? name.data : "", ("the picture of sprite " + std::to_string(n)).c_str(), failure);
}

void UseScreenAsBackground() {
  if (EngineRunning("UseScreenAsBackground")) ScreenObject->Grabs().GrabScreenToTiledImage(0);
}

void LoadBackgroundImage(const EngineString& name) {
  ClearLastErrorCode();
  if (!EngineRunning("LoadBackgroundImage")) {
    SetLastErrorCode(kErrorNoSuchFile);
    return;
  }
  OpenGLLumivane* screen = ScreenObject;
  char resolved[1024];
  const bool found = ResolveMedia(name, resolved);
  if (found && screen->Grabs().LoadTiledImage(0, resolved)) {
    screen->Grabs().DrawTiledImage(0);
    return;
  }
  SetLastErrorCode(kErrorNoSuchFile);
  ReportPictureFailure("background picture", name, found ? resolved : nullptr);
  // A load that fails early leaves the former tiles in place, so they are released here.
  screen->Grabs().FreeTiledImage(0);
  screen->Drawing().SetClearColour(0);
}

namespace {

// One layer of the cross-fade: the tiles added onto the frame at the layer's alpha.
void DrawFadeLayer(OpenGLLumivane& screen, int32_t k, float alpha) {
  if (screen.Grabs().Tiled(k).tilesAcross == 0) return;
  GlSetCached(kCacheBlend, true);
  // Each layer adds its colour times alpha to the frame. At 0.9 and 0.1, an old value of 200 and a
  // new one of 100 add 180 + 10 = 190.
  SetBlendFunc(kBlendSourceAlpha, kBlendOne);
  GlSetCached(kCacheAlphaTest, false);
  // The tiles' records bind their textures on unit 0 alone, in white of the layer's alpha.
  CurrentTextureSprite = 0;
  screen.Grabs().DrawTiledImageTiles(k, alpha);
  screen.Sprites().BindSpriteTexture(-1, -1, false, nullptr);
  SetColour(1.0f, 1.0f, 1.0f, screen.Drawing().Alpha());
  screen.Drawing().SetAlphaTestThreshold(screen.Drawing().AlphaTestThreshold());
}

}  // namespace

void CrossFadeToImage(const EngineString& name, int32_t duration) {
  ClearLastErrorCode();
  if (!EngineRunning("LoadBackgroundImage")) {
    SetLastErrorCode(kErrorNoSuchFile);
    return;
  }
  OpenGLLumivane* screen = ScreenObject;
  char resolved[1024];
  if (!ResolveMedia(name, resolved)) {
    SetLastErrorCode(kErrorNoSuchFile);
    ReportPictureFailure("background picture", name, nullptr);
    screen->Grabs().FreeTiledImage(0);
    screen->Drawing().SetClearColour(0);
    return;
  }
  // Grabbed first, while the window still shows the old picture.
  screen->Grabs().GrabScreenToTiledImage(2);
  // A failed load is only reported and the fade goes on; drawing skips a tiled image without
  // tiles.
  if (!screen->Grabs().LoadTiledImage(1, resolved)) ReportPictureFailure("background picture", name, resolved);
  // The flips during the fade would otherwise draw the old background beneath the added layers.
  screen->Grabs().FreeTiledImage(0);
  screen->Drawing().SetClearColour(0);
  // Nothing to fade over in no time: the picture is shown at once.
  if (duration > 0) {
    const double end = ElapsedMilliseconds() + double(duration);
    double a = 0.9;
    do {
      DrawFadeLayer(*screen, 2, float(a));
      DrawFadeLayer(*screen, 1, float(1.0 - a));
      ShowScreen();
      // The screen object may be gone or replaced after a flip, so the pointer is fetched again
      // and nothing more is touched when it is null.
      screen = ScreenObject;
      if (!screen) return;
      // The weight follows the clock, not the frame count: 250 ms into a 1000 ms fade it is 0.75,
      // so slow frames make bigger steps.
      a = (end - ElapsedMilliseconds()) / double(duration);
    } while (a > 0.0 && a < 1.0);
  }
  GlSetCached(kCacheBlend, false);
  screen->Drawing().SetBlending(0);
  screen->Drawing().SetAlpha(1.0f);
  SetColour(1.0f, 1.0f, 1.0f, 1.0f);
  // Blending is off by now, so the picture covers the last mixed frame. It must be drawn before
  // the grab, which reads the window, and the program is left with blending 0 and alpha 1.
  screen->Grabs().DrawTiledImage(1);
  screen->Grabs().GrabScreenToTiledImage(0);
  screen->Grabs().FreeTiledImage(1);
  screen->Grabs().FreeTiledImage(2);
  ShowScreen();
}
