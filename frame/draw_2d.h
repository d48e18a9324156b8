// The process-wide state of the 2D drawing layer: the polygon batch, the sprite batch and
// the mirror of the texture state that sprites are drawn with.
#pragma once
#include <cstdint>

#include "frame/vertex_arrays.h"

extern VertexArray<PolygonVertex> PolygonVertices;
extern int32_t PolygonMode;  // 0 triangle fan, 1 triangles, 2 triangle strip
extern float PolygonUScale;
extern float PolygonVScale;
extern uint8_t PolygonColoured;
extern uint8_t PolygonStripPending;

// ---- Sprite batch (frame/draw_2d.cpp) ----
// Consecutive sprites drawn with one texture and one state are held back and drawn by one
// glDrawArrays. Whatever GL call comes next, from anywhere, draws them first (see
// platform/gl_calls.h), so nothing can see the screen without them or change the state
// they are drawn with.
enum class SpriteShape : uint8_t {
  kQuads,     // the axis-aligned quads, four corners each
  kFanQuads,  // quads drawn as a triangle fan each, kept as its two triangles
};
bool SpriteBatchPending();
void FlushSpriteBatch();

// ---- Texture state mirror (frame/drawing_state.cpp) ----
// What the 2D drawing last set on texture units 0 and 1: selection, 2D texturing and
// binding, and per texture its filters and wrap modes. A call is made only when it changes
// something. A GL call made elsewhere that can touch this state makes the mirror forget.
void MirrorSelectUnit(int unit);
void MirrorEnableTexture(int unit, bool on);
void MirrorBindTexture(int unit, uint32_t name);
// Both filters, or both wrap modes, of the texture bound on the unit.
void MirrorTextureFilter(int unit, int32_t filter);
void MirrorTextureWrap(int unit, int32_t wrap);
// The unit selected, or -1 when unknown.
int MirrorActiveUnit();
// Forgets the units' state, and with objectsToo every texture's (a new context).
void ForgetTextureState(bool objectsToo);
// Lets the mirror and the sprite batch follow the GL calls made from now on.
void FollowGlCalls();

// What the sprite path last set up in full; any change of the mirror clears it.
struct SpriteTextureSetup {
  int32_t sprite = -1;
  uint32_t texture = 0;
  int32_t filter = 0;
  int32_t wrap = 0;
};
extern SpriteTextureSetup SpriteSetup;
