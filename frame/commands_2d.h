// The 2D graphics commands of the program: the current font, media names resolved through
// the data archive, the error words and the game's value types over the screen object.
//
// Sprite numbers outside the program's 0 to 65503 (the numbers above belong to the fonts
// and the engine) and font numbers outside 0 to 31 set error 7 and do nothing (a
// result-bearing command answers false or 0). A NaN or an infinity among a drawing's
// numbers draws nothing; how finite extremes are bounded is told in commands_2d.cpp.
#pragma once
#include <cstdint>

#include "../runtime/engine_array.h"
#include "../runtime/engine_string.h"

// True for a program sprite number; any other sets error 7.
bool ProgramSpriteNumberOk(int32_t n);

// Resolves a media name through the data archive into resolved; false when nothing of that
// name exists.
bool ResolveMediaName(const EngineString& name, EngineString& resolved);

// A picture that did not load, named to the user with its loader ("sprite", "font", ...):
// `resolved` is what the name resolved to, null when it resolved to nothing; a JPEG that
// resolved to an archive entry is told as such, being read from disk files only. An empty
// name is how a program frees a slot and is not told.
void ReportPictureFailure(const char* loader, const EngineString& name, const char* resolved);

// Text and fonts.
void PrintText(const EngineString& text, double x, double y, int32_t kerning);
int32_t TextWidth(const EngineString& text, int32_t kerning);
int32_t TextWidthCopy(const EngineString& text, int32_t kerning);
void SelectFont(int32_t f);
void LoadFont(const EngineString& name, int32_t f);
void GetFontCellSize(int32_t& w, int32_t& h);
void GetFontCellSizeNumbers(double& w, double& h);
int32_t FindFreeFont();

// Sprites.
void LoadSprite(const EngineString& name, int32_t n);
void LoadAnimation(const EngineString& name, int32_t n, int32_t frameWidth, int32_t frameHeight);
void LoadNormalMapSprite(const EngineString& name, int32_t n);
bool SpriteFromIntArray(const IntArray& array, int32_t n, int32_t w, int32_t h);
bool SpriteToIntArray(IntArray& array, int32_t n);
bool ImageFileToIntArray(const EngineString& name, int32_t& w, int32_t& h, IntArray& array);
void GetSpriteSize(int32_t n, int32_t& w, int32_t& h);
void GetSpriteSizeNumbers(double n, double& w, double& h);
int32_t GetSpriteTextureId(int32_t n);
void SetSpriteFrameSize(int32_t n, int32_t frameWidth, int32_t frameHeight);
int32_t FindFreeSprite();
void GrabSprite(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h);
void SaveScreenImage(const EngineString& name);
void SaveSpriteImage(const EngineString& name, int32_t n);
bool SpritesCollide(int32_t a, int32_t ax, int32_t ay, int32_t b, int32_t bx, int32_t by);
bool SpriteFramesCollide(int32_t a, int32_t frameA, int32_t ax, int32_t ay, int32_t b, int32_t frameB, int32_t bx,
                         int32_t by);
void SetColourKey(int32_t colour);

// Drawing.
void DrawSprite(int32_t n, int32_t x, int32_t y);
void DrawSpriteStretched(int32_t n, int32_t x, int32_t y, int32_t w, int32_t h);
void DrawSpriteRotated(int32_t n, int32_t x, int32_t y, double angle);
void DrawSpriteRotoZoom(int32_t n, int32_t x, int32_t y, double angle, double zoom);
void DrawSpriteZoomed(int32_t n, int32_t x, int32_t y, double zoomX, double zoomY);
void DrawSpriteFrame(int32_t n, int32_t frame, int32_t x, int32_t y);
void DrawSpriteFrameRotoZoom(int32_t n, int32_t frame, int32_t x, int32_t y, double angle, double zoom);
void DrawSpriteFrameStretched(int32_t n, int32_t frame, int32_t x, int32_t y, int32_t w, int32_t h);
void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour);
void DrawPixel(int32_t x, int32_t y, int32_t colour);
void FillRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour);
int32_t ReadPixel(int32_t x, int32_t y);
// n -1 for an untextured batch; mode 0 fan, 1 triangles, 2 strip.
void BeginPolygon(int32_t n, int32_t mode);
void AddPolygonVertex(double x, double y, double tx, double ty, int32_t colour);
void NewPolygonStrip();
void EndPolygon();
void SetAlphaMode(double value);
void SetAlphaTestThreshold(double value);
void SetSmoothFiltering(int32_t flag);
// -1 stops the clearing; any colour replaces a background picture.
void SetClearColour(int32_t colour);
void UseScreenAsBackground();
void LoadBackgroundImage(const EngineString& name);

// Screen, viewport and timing.
void GetScreenSize(int32_t& w, int32_t& h);
void GetScreenSizeNumbers(double& w, double& h);
int32_t GetOrientation();
void SetOrientation(int32_t o);
void GetDesktopSize(int32_t& w, int32_t& h);
void GetDesktopSizeNumbers(double& w, double& h);
void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h);
void GetViewport(int32_t& x, int32_t& y, int32_t& w, int32_t& h);
void GetViewportNumbers(double& x, double& y, double& w, double& h);
void CreateOffscreen(int32_t n, int32_t sprite, int32_t w, int32_t h);
// n below 0 goes back to the window.
void UseOffscreen(int32_t n);
bool IsFullscreen();
// The run-time mode change: a size the screen cannot take leaves everything as it is.
void SetScreenMode(int32_t width, int32_t height, int32_t fullscreen);
void LimitFrameRate(double fps);
double FrameDuration();
