#include "frame/screen_object.h"

// The window layer arrives with the display code; until then no window can be made.
OpenGLLumivane::OpenGLLumivane() = default;
OpenGLLumivane::~OpenGLLumivane() { DestroyGlWindow(); }

bool OpenGLLumivane::CreateGlWindow(int32_t, int32_t, int32_t, int32_t, int32_t) { return false; }
void OpenGLLumivane::DestroyGlWindow() { window = nullptr; }
void OpenGLLumivane::EnterWindowed() {}
void OpenGLLumivane::EnterFullscreen() {}
void OpenGLLumivane::HideWindowForDialog() {}
void OpenGLLumivane::SetTitle(const char*) {}
void OpenGLLumivane::FlipAndPace() {}
void OpenGLLumivane::Reset2DState() {}
void OpenGLLumivane::MakeBuiltinFont(int32_t) {}
