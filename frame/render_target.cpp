// The framebuffer object of an off-screen screen, or of one read-back.
#include "frame/render_target.h"

#include <cstdio>

#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "system/engine_log.h"

bool RenderTarget::Begin() {
  if (!FramebufferObjectsSupported) return false;
  // A second Begin would save this target's own framebuffer as the binding to restore, and End
  // could never get back to the earlier one.
  if (savedBinding != -1) {
    AppendErrorLog(kRebindLogLine);
    return false;
  }
  savedBinding = CurrentFramebufferBinding();
  BindFramebuffer(framebuffer);
  return true;
}

// Restores whatever was bound before Begin, not always the window, so a target can be used inside
// another.
bool RenderTarget::End() {
  if (!FramebufferObjectsSupported || savedBinding == -1) return false;
  BindFramebuffer(uint32_t(savedBinding));
  savedBinding = -1;
  return true;
}

void RenderTarget::Release() {
  // Unbinding comes first, so the earlier binding returns before the framebuffer is deleted.
  End();
  if (framebuffer != 0) {
    DeleteFramebuffer(framebuffer);
    DeleteRenderbuffer(depthRenderbuffer);
  }
  framebuffer = 0;
  depthRenderbuffer = 0;
  savedBinding = -1;
  width = 0;
  height = 0;
  sprite = -1;
}

// Releasing first also resets sprite to -1, so the caller must set it after this returns.
bool RenderTarget::Create(int32_t w, int32_t h, uint32_t colourTexture, bool withDepth) {
  Release();
  if (w < 1 || h < 1) {
    char line[96];
    snprintf(line, sizeof line, "can't create FBO for neg dims %dx%d\n", int(w), int(h));
    AppendErrorLog(line);
    return false;
  }
  if (!FramebufferEntries()) return false;
  framebuffer = MakeFramebuffer();
  if (framebuffer == 0) {
    AppendErrorLog("glGenFramebuffersExt failed\n");
    return false;
  }
  // The attachments and the status check below act on the bound framebuffer.
  Begin();
  if (withDepth) {
    depthRenderbuffer = MakeRenderbuffer();
    if (depthRenderbuffer == 0) {
      AppendErrorLog("glGenRenderbuffersExt failed\n");
      Release();
      return false;
    }
    // Old errors are cleared so they aren't taken for a failure of the storage calls below.
    DrainGlErrors();
    // Depth and stencil in one buffer where the driver packs them: the 3D shadow pass
    // needs a stencil buffer in an off-screen screen too.
    bool packed = false;
    if (GlExtensionListed("GL_EXT_packed_depth_stencil"))
      packed = StoreRenderbuffer(depthRenderbuffer, kDepth24Stencil8, w, h) == kGlNoError;
    // Only an invalid operation moves on to the next depth format, 24 to 32 to 16 bits; other
    // failures are left to the completeness check.
    if (!packed && StoreRenderbuffer(depthRenderbuffer, kDepth24, w, h) == kGlInvalidOperation) {
      AppendErrorLog("depth 24 failed, try 32\n");
      if (StoreRenderbuffer(depthRenderbuffer, kDepth32, w, h) == kGlInvalidOperation) {
        AppendErrorLog("depth 32 failed, try 16\n");
        StoreRenderbuffer(depthRenderbuffer, kDepth16, w, h);
      }
    }
    AttachRenderbuffer(depthRenderbuffer, packed);
  }
  AttachColourTexture(colourTexture);
  const uint32_t status = FramebufferStatus();
  if (status == kFramebufferComplete) {
    // The size is set only on success, so a failed target keeps 0x0.
    End();
    width = w;
    height = h;
    return true;
  }
  char line[64];
  snprintf(line, sizeof line, "glBindRenderbufferExt failed %x\n", unsigned(status));
  AppendErrorLog(line);
  Release();
  return false;
}
