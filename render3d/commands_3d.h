// The 3D commands: the program's values converted for the one renderer and the screen
// object, reached through their global pointers, which must both be set. Numbers arrive
// as 64-bit floats and are rounded to 32-bit floats unless a command says truncated.
#pragma once
#include <cstdint>

#include "../runtime/engine_array.h"
#include "../runtime/growable_array.h"
#include "../runtime/engine_string.h"

// The command layer's own state.
extern int32_t CurrentTexturePair[2];
extern int32_t UseMipmappedTextures;
extern int32_t SavedCullMode;
void Cmd3DStateInit();

// Frame and state.
void Cmd3DBegin(double nearClip, double farClip, double fov);
void Cmd3DEnd();
void Cmd3DClearDepth();
void Cmd3DSetDepthTest(int32_t flag);
void Cmd3DSetCulling(int32_t n);
void Cmd3DSetTextureOffset(double u, double v);
void Cmd3DSetSphereMapping(int32_t flag);
void Cmd3DSetMipmapping(int32_t flag);
void Cmd3DSetTextures(int32_t spriteA, int32_t spriteB);
void Cmd3DDrawAxes(double x, double y, double z);

// Camera and transforms.
void Cmd3DSetCamera(double ex, double ey, double ez, double tx, double ty, double tz);
void Cmd3DSetCameraUp(double x, double y, double z);
void Cmd3DRotate(double angle, double x, double y, double z);
void Cmd3DSetTranslation(double x, double y, double z);
void Cmd3DSetScale(double x, double y, double z);
void Cmd3DMultMatrix(const NumberArray& matrix);
void Cmd3DPushMatrix();
void Cmd3DPopMatrix();
void Cmd3DGetModelMatrix(NumberArray& matrix);
void Cmd3DGetViewMatrix(NumberArray& matrix);
// Window coordinates with y from the top; false, outputs untouched, when w is 0.
bool Cmd3DWorldToScreen(double x, double y, double z, double& wx, double& wy, double& wz);
// y from the top of the screen; false, outputs untouched, when nothing comes back.
bool Cmd3DScreenToWorld(double x, double y, double depth, double& ox, double& oy, double& oz);

// Lights, fog and drawing.
// The light's kind comes from cutoff: 0 switches light id & 7 off; exactly 180 is a
// directional light along (dx, dy, dz), the position ignored; above 90 otherwise a point
// light at (x, y, z), the direction ignored; any other a spot at (x, y, z) along (dx, dy,
// dz), cutoff degrees wide. All six numbers 0: a directional light along -z of the
// coordinates in force. A negative id is the special light: -1 bump mapping, -3 stencil
// shadows, others cel shading. Lights are placed in the coordinates in force when set: set
// them after Cmd3DSetCamera to fix them in the world.
void Cmd3DSetLight(int32_t id, int32_t colour, double x, double y, double z, double dx, double dy, double dz,
                   double cutoff);
void Cmd3DSetCameraLight(int32_t id, int32_t colour);
void Cmd3DSetFog(double colour, double mode, double startOrDensity, double end);
void Cmd3DDrawPoint(double x, double y, double z, double size, int32_t colour);
void Cmd3DDrawLine(double x1, double y1, double z1, double x2, double y2, double z2, double width, double colour);
void Cmd3DDrawSpriteBillboard(int32_t sprite, double x, double y, double z, double size);
void Cmd3DPrintBillboard(const EngineString& text, double x, double y, double z, double size);

// Objects.
void Cmd3DLoadObject(const EngineString& path, int32_t slot);
int32_t Cmd3DSaveObject(const EngineString& path, int32_t slot);
int32_t Cmd3DFindFreeObject();
void Cmd3DStartObject(int32_t slot);
void Cmd3DSetObjectFrame(int32_t frame);
// Prints "frame entries\n" on standard output for every vertex: the build frame and the
// number of entries its stream now holds (the strip's opening counts), "0 2" for the
// first. A face is lit on the side from which its corners run clockwise (the normal is
// (C - B) x (B - A) for corners A, B, C): give a strip's corners bottom-left, top-left,
// bottom-right, top-right as seen from where the face is to be lit.
void Cmd3DAddVertex(double x, double y, double z, double u, double v, int32_t colour);
void Cmd3DNewStrip();
void Cmd3DEndObject();
void Cmd3DSetAutoNormals(int32_t n);
void Cmd3DScaleObject(int32_t slot, double x, double y, double z);
void Cmd3DSetCelRamp(const NumberArray& values);
void Cmd3DDrawObject(int32_t slot, int32_t frame);
void Cmd3DDrawObjectTweened(int32_t slot, int32_t frameA, int32_t frameB, double weight, int32_t loop);
int32_t Cmd3DObjectTriangleCount(int32_t slot);
void Cmd3DGetObjectFace(int32_t slot, int32_t frame, int32_t face, NumberArray& out);

// Collision.
int32_t Cmd3DObjectHitsSphere(int32_t slot, int32_t frame, double radius, double x, double y, double z);
int32_t Cmd3DObjectHitsBox(int32_t slot, int32_t frame, double x, double y, double z, double sx, double sy, double sz);
int32_t Cmd3DSphereHitsBox(double x, double y, double z, double radius, double sx, double sy, double sz);
double Cmd3DObjectRayDistance(int32_t slot, int32_t frame, double sx, double sy, double sz, double dx, double dy,
                              double dz);
int32_t Cmd3DLastHitFace();

// Shaders.
int32_t Cmd3DLoadShader(int32_t slot, const EngineString& vertexFile, const EngineString& fragmentFile);
void Cmd3DUseShader(int32_t slot);
void Cmd3DSetShaderFloat(const EngineString& name, double value);

// The conversions of the commands, for their tests.
// A truncated colour: the low 32 bits of the 64-bit truncation (NaN and out of range give 0).
int32_t TruncatedColour(double v);
// Cel ramp bytes: the low 8 bits of each element x 255 cut towards zero.
void CelRampBytes(const NumberArray& values, GrowableArray<uint8_t>& bytes);
// Point sizes and line widths of the drawing commands: 1 to 512.
float ClampedDrawSize(double v);
