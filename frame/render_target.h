// An off-screen target over a framebuffer object. Destroying one releases it, so a target
// made for one operation cleans up after itself.
#pragma once
#include <cstdint>

constexpr char kRebindLogLine[] = "Trying to rebind the same FBO again. Need to end first\n";

struct RenderTarget {
  uint32_t framebuffer = 0;
  uint32_t depthRenderbuffer = 0;
  int32_t savedBinding = -1;  // the binding to restore at the end; -1 = not bound
  int32_t width = 0;
  int32_t height = 0;
  // -1 until an off-screen screen is made on it: a screen never made is never used.
  int32_t sprite = -1;

  RenderTarget() = default;
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;
  ~RenderTarget() { Release(); }

  // Leaves the target unbound; false (target released) when no complete framebuffer can be made.
  bool Create(int32_t w, int32_t h, uint32_t colourTexture, bool withDepth);
  bool Begin();
  bool End();
  void Release();
};

constexpr int kRenderTargetCount = 32;
