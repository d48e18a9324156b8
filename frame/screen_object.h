// The one screen object: owner of the window and its GL context.
#pragma once
#include <cstdint>

class Lumivane3D;
struct PlatformWindow;

class OpenGLLumivane {
 public:
  OpenGLLumivane();
  virtual ~OpenGLLumivane();

  // Opens the window with its GL context; false when it cannot be made.
  bool CreateGlWindow(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t frameRate, int32_t samples);
  void DestroyGlWindow();
  void EnterWindowed();
  void EnterFullscreen();
  void HideWindowForDialog();
  void SetTitle(const char* text);
  void FlipAndPace();
  void Reset2DState();
  void MakeBuiltinFont(int32_t font);

  PlatformWindow* window = nullptr;
  Lumivane3D* renderer3D = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};
