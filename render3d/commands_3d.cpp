/*
 * Carries out the 3D commands of a program by converting their double arguments to float and
 * handing them to the parts of the global renderer. Commands that need the renderer first check
 * that it exists and otherwise do nothing or return a neutral value. A little state is kept here
 * between commands: the texture pair, the mipmap choice and the cull mode, which draws read back
 * to bind textures or restore culling. A frame opens with Cmd3DBegin, which resets the pair and
 * the cull mode, and closes with Cmd3DEnd, which returns to 2D state. Collision commands also draw
 * their probe shape when debug mode is on, except the plain sphere against box test.
 */
#include "render3d/commands_3d.h"

#include <cmath>

#include "frame/commands_2d.h"
#include "frame/screen_object.h"
#include "render3d/collision_queries.h"
#include "render3d/intersections.h"
#include "render3d/mesh_normals.h"
#include "render3d/renderer3d.h"
#include "runtime/error_words.h"
#include "system/program_objects.h"
#include "system/user_notices.h"

// Sprite numbers for the two texture units, with -1 for none. They are remembered because the pair
// is bound afresh before object draws, not only when it is set.
int32_t CurrentTexturePair[2] = {-1, -1};
int32_t UseMipmappedTextures = 0;
// A copy of the mode last chosen by the program. Billboards change the renderer's mode for a
// moment and restore it from here, so a command that sets culling must update both.
int32_t SavedCullMode = 0;

// Clears the texture choices without touching the renderer, so it needs no running check. The
// saved cull mode is reset by Cmd3DBegin instead.
void Cmd3DStateInit() {
  CurrentTexturePair[0] = CurrentTexturePair[1] = -1;
  UseMipmappedTextures = 0;
}

namespace {

// Rounded as IEEE rounds: huge values become infinities, which draw nothing.
float F32(double v) { return float(v); }

bool DebugDrawing() { return ProjectSettings.debugMode != 0; }

// Before ProgramEntry has made the renderer, or after its end, a 3D command does nothing and
// is told once, as a 2D command is.
bool Running3D(const char* command) {
  if (Renderer3D) return true;
  ReportEngineNotRunning(command);
  return false;
}

// The pair on its units, each filtered as smoothing says now: what 2D drew with the same
// sprites, or a frame before with another smoothing, shows in no 3D picture. With none bound
// nothing is filtered, so no texture an earlier drawing left on a unit (a font's, say) changes.
// Bound again before each object draw: the mipmap choice or the smoothing may have changed
// since the pair was set.
void BindFilteredPair() {
  ScreenObject->Sprites().BindSpriteTexture(CurrentTexturePair[0], CurrentTexturePair[1], UseMipmappedTextures != 0,
                                            nullptr);
  ScreenObject->Drawing().FilterBoundSprites();
}

void BindTexturePair() {
  BindFilteredPair();
  // The sampler names are tied to units 0 and 1 only while a shader is in use. The null callback
  // means no message handler is passed for these two names, unlike in Cmd3DSetShaderFloat.
  if (Renderer3D->ShaderSlots().CurrentShader() >= 0) {
    Renderer3D->ShaderSlots().SetUniformInt("TextureID1", 0, nullptr);
    Renderer3D->ShaderSlots().SetUniformInt("TextureID2", 1, nullptr);
  }
}

}  // namespace

int32_t TruncatedColour(double v) { return int32_t(TruncatedLowBits(v)); }

// Keeps point sizes and line widths within 1 to 512: 0.2 becomes 1 and 600 becomes 512. The first
// test is written negated because every comparison with NaN is false, so NaN also ends up as 1.
float ClampedDrawSize(double v) {
  if (!(v >= 1.0)) return 1.0f;  // NaN too
  if (v > 512.0) return 512.0f;
  return float(v);
}

// Turns ramp values into bytes, with 1.0 becoming 255. Earlier contents of the output are dropped
// first, and the length is that of the array's first dimension. Nothing clamps the values here, so
// callers should stay within 0 to 1.
void CelRampBytes(const NumberArray& values, GrowableArray<uint8_t>& bytes) {
  const int32_t n = values.dim1;
  bytes.Clear(false);
  for (int32_t i = 0; i < n; ++i) bytes.Append(uint8_t(TruncatedLowBits(NumberArrayAt(values, i) * 255.0)));
}

// ---- Frame and state ----

void Cmd3DBegin(double nearClip, double farClip, double fov) {
  if (!Running3D("Cmd3DBegin")) return;
  // Lives until the function returns, so it covers all the drawing state changed below.
  const RendererGlScope gl;
  Lumivane3D& r = *Renderer3D;
  r.ClearDepth();
  r.Begin3D(F32(nearClip), F32(farClip), F32(fov));
  SavedCullMode = 0;  // as Begin3D leaves the cull mode
  r.Lighting().SwitchOffLights();
  // The pair is emptied before binding, because BindTexturePair reads these globals. Otherwise the
  // new frame would start with the textures of the last one.
  CurrentTexturePair[0] = CurrentTexturePair[1] = -1;
  BindTexturePair();
}

void Cmd3DEnd() {
  if (!Running3D("Cmd3DEnd")) return;
  // A shadow pass the program left switched on must not carry over into later drawing.
  Renderer3D->Lighting().SetShadowPass(false);
  ScreenObject->Drawing().Reset2DState();
}

void Cmd3DClearDepth() {
  if (!Running3D("Cmd3DClearDepth")) return;
  Renderer3D->ClearDepth();
}
void Cmd3DSetDepthTest(int32_t flag) {
  if (!Running3D("Cmd3DSetDepthTest")) return;
  Renderer3D->Frame().SetDepthTest(flag != 0);
}

void Cmd3DSetCulling(int32_t n) {
  if (!Running3D("Cmd3DSetCulling")) return;
  // Only the sign of n counts, so -7 gives -1 and 12 gives 1. The reduced value is saved as well,
  // so that billboards restore exactly what was set.
  const int32_t mode = n < 0 ? -1 : n > 0 ? 1 : 0;
  SavedCullMode = mode;
  Renderer3D->Frame().SetCullMode(mode);
}

void Cmd3DSetTextureOffset(double u, double v) {
  if (!Running3D("Cmd3DSetTextureOffset")) return;
  Renderer3D->Meshes().SetTextureOffset(F32(u), F32(v));
}
void Cmd3DSetSphereMapping(int32_t flag) {
  if (!Running3D("Cmd3DSetSphereMapping")) return;
  Renderer3D->Meshes().SetSphereMapping(flag != 0);
}
// Only stores the choice, so it works without a renderer. It takes effect at the next bind, which
// happens at the latest when an object is drawn.
void Cmd3DSetMipmapping(int32_t flag) { UseMipmappedTextures = flag; }

void Cmd3DSetTextures(int32_t spriteA, int32_t spriteB) {
  if (!Running3D("Cmd3DSetTextures")) return;
  // The numbers are stored before binding because the bind takes them from here, and later object
  // draws use them again.
  CurrentTexturePair[0] = spriteA;
  CurrentTexturePair[1] = spriteB;
  BindTexturePair();
}

void Cmd3DDrawAxes(double x, double y, double z) {
  if (!Running3D("Cmd3DDrawAxes")) return;
  Renderer3D->Shapes().DrawAxes(F32(x), F32(y), F32(z));
}

// ---- Camera and transforms ----

void Cmd3DSetCamera(double ex, double ey, double ez, double tx, double ty, double tz) {
  if (!Running3D("Cmd3DSetCamera")) return;
  Renderer3D->Viewer().SetCamera(F32(ex), F32(ey), F32(ez), F32(tx), F32(ty), F32(tz));
}

void Cmd3DSetCameraUp(double x, double y, double z) {
  if (!Running3D("Cmd3DSetCameraUp")) return;
  Renderer3D->Viewer().SetCameraUp(F32(x), F32(y), F32(z));
}

void Cmd3DRotate(double angle, double x, double y, double z) {
  if (!Running3D("Cmd3DRotate")) return;
  Renderer3D->Transforms().AddLevelRotation(F32(angle), F32(x), F32(y), F32(z));
}

void Cmd3DSetTranslation(double x, double y, double z) {
  if (!Running3D("Cmd3DSetTranslation")) return;
  Renderer3D->Transforms().SetLevelTranslation(F32(x), F32(y), F32(z));
}
void Cmd3DSetScale(double x, double y, double z) {
  if (!Running3D("Cmd3DSetScale")) return;
  Renderer3D->Transforms().SetLevelScale(F32(x), F32(y), F32(z));
}

namespace {
// Only a flat array of 16 passes; a 4 by 4 array also holds 16 numbers but is refused.
bool IsMatrixShape(const NumberArray& a) { return a.dim1 == 16 && a.dim2 == 0 && a.dim3 == 0 && a.dim4 == 0; }

// An array of the right shape is reused as it is; one of another shape is redimensioned first, so
// the caller always gets 16 elements in the renderer's own order.
void StoreMatrix(NumberArray& out, const float m[16]) {
  if (!IsMatrixShape(out)) DimNumberArray(out, 16);
  for (int32_t i = 0; i < 16; ++i) NumberArrayAt(out, i) = double(m[i]);
}
}  // namespace

void Cmd3DMultMatrix(const NumberArray& matrix) {
  if (!Running3D("Cmd3DMultMatrix")) return;
  // An array of another shape leaves the level as it was, which also keeps the loop below within
  // bounds.
  if (!IsMatrixShape(matrix)) return;
  float m[16];
  for (int32_t i = 0; i < 16; ++i) m[i] = F32(NumberArrayAt(matrix, i));
  Renderer3D->Transforms().AddLevelMatrix(m);
}

void Cmd3DPushMatrix() {
  if (!Running3D("Cmd3DPushMatrix")) return;
  Renderer3D->Transforms().PushLevel();
}
void Cmd3DPopMatrix() {
  if (!Running3D("Cmd3DPopMatrix")) return;
  Renderer3D->Transforms().PopLevel();
}
void Cmd3DGetModelMatrix(NumberArray& matrix) {
  if (!Running3D("Cmd3DGetModelMatrix")) return;
  StoreMatrix(matrix, Renderer3D->Transforms().ModelMatrix());
}
void Cmd3DGetViewMatrix(NumberArray& matrix) {
  if (!Running3D("Cmd3DGetViewMatrix")) return;
  StoreMatrix(matrix, Renderer3D->Viewer().View());
}

bool Cmd3DWorldToScreen(double x, double y, double z, double& wx, double& wy, double& wz) {
  if (!Running3D("Cmd3DWorldToScreen")) return false;
  int32_t viewport[4];
  ScreenObject->Window().GetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  // The results go through local floats, so when the projection fails the caller's variables keep
  // their old values.
  float fx, fy, fz;
  if (!ProjectToWindow(F32(x), F32(y), F32(z), fx, fy, fz, viewport, Renderer3D->Viewer().Projection(),
                       Renderer3D->Viewer().View()))
    return false;
  wx = fx, wy = fy, wz = fz;
  return true;
}

bool Cmd3DScreenToWorld(double x, double y, double depth, double& ox, double& oy, double& oz) {
  if (!Running3D("Cmd3DScreenToWorld")) return false;
  int32_t w = 0, h = 0;
  ScreenObject->Window().DrawingSurfaceSize(w, h);
  int32_t viewport[4];
  ScreenObject->Window().GetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  // The unprojection counts window rows upwards: the viewport's top-down y turns with them.
  viewport[1] = h - viewport[1] - viewport[3];
  float fx, fy, fz;
  // The row is turned over to match the viewport: on a surface 600 high, row 0 becomes 599 and row
  // 599 becomes 0. A viewport at y = 100 with height 200 likewise moves to 600 - 100 - 200 = 300.
  if (!UnprojectFromWindow(F32(x), float(h - 1) - F32(y), F32(depth), fx, fy, fz, viewport,
                           Renderer3D->Viewer().Projection(), Renderer3D->Viewer().View()))
    return false;
  ox = fx, oy = fy, oz = fz;
  return true;
}

// ---- Lights, fog and drawing ----

void Cmd3DSetLight(int32_t id, int32_t colour, double x, double y, double z, double dx, double dy, double dz,
                   double cutoff) {
  if (!Running3D("Cmd3DSetLight")) return;
  Renderer3D->Lighting().SetLight(id, colour, F32(x), F32(y), F32(z), F32(dx), F32(dy), F32(dz), F32(cutoff),
                                  DebugDrawing());
}

void Cmd3DSetCameraLight(int32_t id, int32_t colour) {
  if (!Running3D("Cmd3DSetCameraLight")) return;
  Renderer3D->Lighting().SetCameraLight(id, colour);
}

void Cmd3DSetFog(double colour, double mode, double startOrDensity, double end) {
  if (!Running3D("Cmd3DSetFog")) return;
  // Colour and mode arrive as doubles and are converted differently: the colour goes through
  // TruncatedColour for its low bits, the mode through a saturating conversion.
  Renderer3D->Lighting().SetFog(TruncatedColour(colour), SaturateToInt32(mode), F32(startOrDensity), F32(end));
}

void Cmd3DDrawPoint(double x, double y, double z, double size, int32_t colour) {
  if (!Running3D("Cmd3DDrawPoint")) return;
  const Vec3 p = {F32(x), F32(y), F32(z)};
  Renderer3D->Shapes().DrawPoint(&p, colour, ClampedDrawSize(size));
}

void Cmd3DDrawLine(double x1, double y1, double z1, double x2, double y2, double z2, double width, double colour) {
  if (!Running3D("Cmd3DDrawLine")) return;
  const Vec3 p = {F32(x1), F32(y1), F32(z1)}, q = {F32(x2), F32(y2), F32(z2)};
  Renderer3D->Shapes().DrawLine(&p, &q, TruncatedColour(colour), ClampedDrawSize(width));
}

void Cmd3DDrawSpriteBillboard(int32_t sprite, double x, double y, double z, double size) {
  if (!Running3D("Cmd3DDrawSpriteBillboard")) return;
  // This must return before the cull mode is changed, or the mode would stay at -1.
  if (sprite < 0) return;
  // The billboard is drawn under mode -1 whatever the program chose, and the saved mode is put
  // back straight after.
  Renderer3D->Frame().SetCullMode(-1);
  ScreenObject->Drawing().DrawSpriteBillboard(sprite, F32(x), F32(y), F32(z), F32(size));
  Renderer3D->Frame().SetCullMode(SavedCullMode);
}

void Cmd3DPrintBillboard(const EngineString& text, double x, double y, double z, double size) {
  if (!Running3D("Cmd3DPrintBillboard")) return;
  ScreenObject->Text().PrintTextBillboard(CurrentFont, text.data, F32(x), F32(y), F32(z), F32(size));
}

// ---- Objects ----

void Cmd3DLoadObject(const EngineString& path, int32_t slot) {
  if (!Running3D("Cmd3DLoadObject")) {
    SetLastErrorCode(kErrorNoSuchFile);  // nothing was loaded or saved, as for a file that failed
    return;
  }
  EngineString resolved;
  const bool found = ResolveMediaName(path, resolved);
  // The load is tried only if the name was resolved. Success ends here; either kind of failure
  // goes on to the report below.
  if (found && Renderer3D->Objects().LoadObject(resolved.data, slot)) return;
  // A slot number outside the table is the program's fault, not the file's.
  if (!Renderer3D->Objects().SlotAt(slot) || path.length == 0) return;
  // The message names the path as the program wrote it, not the resolved one, and tells a missing
  // file from one that was found but could not be read.
  ReportAssetFailure("3D object", path.data,
                     found ? "not a model or object set that can be read" : "missing or unreadable");
}

int32_t Cmd3DSaveObject(const EngineString& path, int32_t slot) {
  if (!Running3D("Cmd3DSaveObject")) {
    SetLastErrorCode(kErrorNoSuchFile);  // nothing was loaded or saved, as for a file that failed
    return 0;
  }
  // The path is passed on as given, without the media lookup that loading does.
  return Renderer3D->Objects().SaveObject(path.data, slot);
}

int32_t Cmd3DFindFreeObject() {
  if (!Running3D("Cmd3DFindFreeObject")) return -1;
  return FindFreeObjectSlot(Renderer3D->Objects().Slots());
}

void Cmd3DStartObject(int32_t slot) {
  if (!Running3D("Cmd3DStartObject")) return;
  // Only this command names the slot. The frame, vertex, strip and finish commands that follow act
  // on the object being built, so they belong between this one and Cmd3DEndObject.
  Renderer3D->Objects().StartObject(slot, 1);
}
void Cmd3DSetObjectFrame(int32_t frame) {
  if (!Running3D("Cmd3DSetObjectFrame")) return;
  Renderer3D->Objects().SelectBuildFrame(frame);
}

void Cmd3DAddVertex(double x, double y, double z, double u, double v, int32_t colour) {
  if (!Running3D("Cmd3DAddVertex")) return;
  Renderer3D->Objects().AddVertex(F32(x), F32(y), F32(z), F32(u), F32(v), uint32_t(colour));
}

void Cmd3DNewStrip() {
  if (!Running3D("Cmd3DNewStrip")) return;
  Renderer3D->Objects().StartPrimitive(1);
}
void Cmd3DEndObject() {
  if (!Running3D("Cmd3DEndObject")) return;
  Renderer3D->Objects().FinishObject();
}

// The remainder keeps the sign of n: -1 and -2 make no normals, as 0 does.
void Cmd3DSetAutoNormals(int32_t n) {
  if (!Running3D("Cmd3DSetAutoNormals")) return;
  // The remainder folds any number into range: 3 gives 0, 4 gives 1 and 5 gives 2.
  Renderer3D->Objects().SetAutoNormals(n % 3);
}

void Cmd3DScaleObject(int32_t slot, double x, double y, double z) {
  if (!Running3D("Cmd3DScaleObject")) return;
  ObjectSlot* s = Renderer3D->Objects().SlotAt(slot);
  // A slot number outside the table gives null and is ignored. Otherwise Scale is called on the
  // meshes themselves, so the change belongs to the object and not to the current level as with
  // Cmd3DSetScale.
  if (!s) return;
  for (int32_t i = 0; i < s->meshes.count; ++i) s->meshes[i].Scale(F32(x), F32(y), F32(z));
}

void Cmd3DSetCelRamp(const NumberArray& values) {
  if (!Running3D("Cmd3DSetCelRamp")) return;
  GrowableArray<uint8_t> bytes;
  CelRampBytes(values, bytes);
  // An empty array gives an empty ramp rather than the bounds end.
  Renderer3D->Meshes().SetCelRamp(bytes.data, bytes.count);
}

void Cmd3DDrawObject(int32_t slot, int32_t frame) {
  if (!Running3D("Cmd3DDrawObject")) return;
  BindFilteredPair();
  // A plain draw is a tweened draw from a frame to itself with weight 0, so both commands share
  // one path.
  Renderer3D->Meshes().DrawObject(slot, frame, frame, 0.0f, false);
}

void Cmd3DDrawObjectTweened(int32_t slot, int32_t frameA, int32_t frameB, double weight, int32_t loop) {
  if (!Running3D("Cmd3DDrawObjectTweened")) return;
  BindFilteredPair();
  Renderer3D->Meshes().DrawObject(slot, frameA, frameB, F32(weight), loop != 0);
}

// Counts frame 0 of each mesh only, so an object with many frames is not counted several times
// over. A mesh without frames adds nothing. The sum is kept in 64 bits because several meshes are
// added up before dividing by 3.
int32_t Cmd3DObjectTriangleCount(int32_t slot) {
  if (!Running3D("Cmd3DObjectTriangleCount")) return 0;
  const ObjectSlot* s = Renderer3D->Objects().SlotAt(slot);
  if (!s) return 0;
  int64_t vertices = 0;
  for (int32_t i = 0; i < s->meshes.count; ++i) {
    const MeshObjectX& mesh = s->meshes[i];
    if (mesh.frames.count > 0) vertices += mesh.frames[0].triangles.count;
  }
  return int32_t(vertices / 3);
}

void Cmd3DGetObjectFace(int32_t slot, int32_t frame, int32_t face, NumberArray& out) {
  if (!Running3D("Cmd3DGetObjectFace")) return;
  // The array is given its 3 by 9 shape before the slot and face are checked, so the caller can
  // index it even when no such face exists.
  DimNumberArray(out, 3, 9);
  const ObjectSlot* s = Renderer3D->Objects().SlotAt(slot);
  if (!s || face < 0) return;
  // Faces are numbered on across the meshes, and this is the number of the current mesh's first
  // one. With meshes of 12 and 4 faces, face 13 skips the first mesh, leaves t = 1 in the second
  // and reads its vertices 3 to 5.
  int64_t first = 0;
  for (int32_t i = 0; i < s->meshes.count; ++i) {
    const MeshObjectX& mesh = s->meshes[i];
    // A mesh without that frame holds no faces.
    if (frame < 0 || frame >= mesh.frames.count) continue;
    const GrowableArray<MeshVertex>& triangles = mesh.frames[frame].triangles;
    const int64_t count = triangles.count / 3;
    if (face >= first + count) {
      first += count;
      continue;
    }
    const int64_t t = face - first;
    for (int32_t k = 0; k < 3; ++k) {
      const MeshVertex& v = triangles[int32_t(t * 3 + k)];
      // Position, texture coordinates, colour and normal, in that order. The colour goes through
      // an unsigned type so that one with its top bit set reads as a positive number.
      const double row[9] = {v.position.x, v.position.y, v.position.z, v.u, v.v, double(uint32_t(v.colour)),
                             v.normal.x,   v.normal.y,   v.normal.z};
      // The corner is the first index and its entries lie next to each other; stride1 is the step
      // from one column to the next.
      for (int32_t j = 0; j < 9; ++j) out.data[k + j * out.stride1] = row[j];
    }
    return;
  }
}

// ---- Collision ----

int32_t Cmd3DObjectHitsSphere(int32_t slot, int32_t frame, double radius, double x, double y, double z) {
  if (!Running3D("Cmd3DObjectHitsSphere")) return 0;
  const bool hit =
      Renderer3D->Collisions().ObjectHitsSphere(slot, uint32_t(frame), F32(radius), F32(x), F32(y), F32(z));
  if (DebugDrawing()) {
    const Vec3 c = {F32(x), F32(y), F32(z)};
    Renderer3D->Shapes().DrawWireSphere(&c, F32(radius), hit ? 255 : 65280, hit ? 5 : 1);
  }
  return hit ? 1 : 0;
}

int32_t Cmd3DObjectHitsBox(int32_t slot, int32_t frame, double x, double y, double z, double sx, double sy, double sz) {
  if (!Running3D("Cmd3DObjectHitsBox")) return 0;
  const Vec3 c = {F32(x), F32(y), F32(z)};
  // The program gives full edge lengths, while the query wants half-axes from the centre: a size
  // of 4 along x becomes (2, 0, 0). The box always lies along the world axes.
  const Vec3 a1 = {F32(sx / 2), 0.0f, 0.0f}, a2 = {0.0f, F32(sy / 2), 0.0f}, a3 = {0.0f, 0.0f, F32(sz / 2)};
  const bool hit = Renderer3D->Collisions().ObjectHitsBox(slot, uint32_t(frame), c, a1, a2, a3);
  if (DebugDrawing()) Renderer3D->Shapes().DrawWireBox(&c, &a1, &a2, &a3, hit ? 255 : 65280, hit ? 5 : 1);
  return hit ? 1 : 0;
}

int32_t Cmd3DSphereHitsBox(double x, double y, double z, double radius, double sx, double sy, double sz) {
  if (!Running3D("Cmd3DSphereHitsBox")) return 0;
  // The sizes are halved as in Cmd3DObjectHitsBox. No box position is passed: the box sits at the
  // origin of the current level, so the program places it with the transform commands.
  return Renderer3D->Collisions().SphereHitsBox(F32(x), F32(y), F32(z), F32(radius), F32(sx / 2), F32(sy / 2),
                                                F32(sz / 2))
             ? 1
             : 0;
}

double Cmd3DObjectRayDistance(int32_t slot, int32_t frame, double sx, double sy, double sz, double dx, double dy,
                              double dz) {
  if (!Running3D("Cmd3DObjectRayDistance")) return 0.0;
  const Vec3 start = {F32(sx), F32(sy), F32(sz)}, direction = {F32(dx), F32(dy), F32(dz)};
  const float d = Renderer3D->Collisions().ObjectRayDistance(slot, uint32_t(frame), start.x, start.y, start.z,
                                                             direction.x, direction.y, direction.z);
  // The distance comes back in world units whatever the length of the direction, so the direction
  // has to be normalised before it is used to find the end of the drawn line.
  const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  // A zero direction has no line to show.
  if (DebugDrawing() && length > 0.0f) {
    // Zero means nothing was hit, and the line is then drawn 1000 units long. A negative distance
    // draws it backwards to the hit behind the start. From z = 10 with direction (0, 0, -2) and a
    // distance of 5, the line ends at z = 5.
    const float reach = d == 0.0f ? 1000.0f : d;
    const Vec3 end = {start.x + direction.x / length * reach, start.y + direction.y / length * reach,
                      start.z + direction.z / length * reach};
    const int32_t colour = d == 0.0f ? 255 : d > 0.0f ? 65280 : -1;
    Renderer3D->Shapes().DrawLine(&start, &end, colour, d == 0.0f ? 1.0f : 5.0f);
  }
  return double(d);
}

// Reads what the most recent query left behind, so it should be called before another collision
// command. It needs no renderer.
int32_t Cmd3DLastHitFace() { return LastHitFace(); }

// ---- Shaders ----

int32_t Cmd3DLoadShader(int32_t slot, const EngineString& vertexFile, const EngineString& fragmentFile) {
  if (!Running3D("Cmd3DLoadShader")) return 0;
  // Messages from loading go to the debug handler, and the program itself learns only 1 for
  // success or 0 for failure. The file names are passed on without a media lookup.
  return Renderer3D->ShaderSlots().LoadShader(uint32_t(slot), vertexFile.data, fragmentFile.data, ShaderMessageToDebug)
             ? 1
             : 0;
}

void Cmd3DUseShader(int32_t slot) {
  if (!Running3D("Cmd3DUseShader")) return;
  // A negative slot becomes a very large unsigned number here, so it can never name one of the low
  // slots.
  Renderer3D->ShaderSlots().UseShader(uint32_t(slot));
}

void Cmd3DSetShaderFloat(const EngineString& name, double value) {
  if (!Running3D("Cmd3DSetShaderFloat")) return;
  Renderer3D->ShaderSlots().SetUniformFloat(name.data, F32(value), ShaderMessageToDebug);
}
