// The one 3D renderer: a fixed-function GL renderer drawing into the screen object's window
// or off-screen screen, holding every piece of 3D state between the 3D commands.
#pragma once
#include <cstdint>

#include "render3d/mesh_model.h"

class OpenGLLumivane;

// A plane with its unit normal pointing into the visible volume: a x + b y + c z + d is a
// point's distance from it, not negative on the inner side.
struct FrustumPlane {
  float a;
  float b;
  float c;
  float d;
};

// GL names of one shader slot; 0 means none, all three 0 an empty slot.
struct ShaderSlot {
  uint32_t program;
  uint32_t vertexShader;
  uint32_t fragmentShader;
};

struct LevelRotation {
  float angle;  // degrees
  float x;
  float y;
  float z;
};

constexpr int32_t kLevelPartLimit = 16;
constexpr int32_t kTransformLevelCount = 16;
constexpr int32_t kShaderSlotCount = 255;

// One level of the transform stack. It keeps its parts and composes them onto its base (the
// identity at level 0, the parent's composed matrix above) only when the result is needed.
struct TransformLevel {
  int32_t matrixCount;
  int32_t rotationCount;
  LevelRotation rotations[kLevelPartLimit];
  Vec3 scale;
  Vec3 translation;
  float matrices[kLevelPartLimit][16];
  float composed[16];  // holds the base until composed
  int32_t composedValid;
};

// Receives compile, link and uniform problems; null for no messages.
using ShaderMessageCallback = void (*)(const char* text);
// Set at start; cleared once the missing-support message has been given.
extern uint8_t ShaderSupportMessageDue;

class Lumivane3D {
 public:
  explicit Lumivane3D(OpenGLLumivane* screen);
  virtual ~Lumivane3D();
  Lumivane3D(const Lumivane3D&) = delete;
  Lumivane3D& operator=(const Lumivane3D&) = delete;

  // ---- Frame-wide state (renderer3d.cpp) ----
  void SetShadowPass(bool on);
  void SetCullMode(int32_t mode);
  void SetDepthTest(bool on);
  void ClearDepth();
  void SetTextureOffset(float u, float v);
  void DrawAxes(float x, float y, float z);
  // The GL viewport of the screen object's viewport, placed for the current target and
  // orientation as the screen object places its own.
  void PlaceViewport();

  // ---- Camera, projection and frustum (camera.cpp) ----
  void Begin3D(float nearClip, float farClip, float fov);
  void BuildLookAtMatrix(float ex, float ey, float ez, float tx, float ty, float tz, float ux, float uy, float uz,
                         float out[16]);
  void SetCameraUp(float x, float y, float z);
  void SetCamera(float ex, float ey, float ez, float tx, float ty, float tz);
  void ExtractFrustumPlanes();
  bool SphereInFrustum(float x, float y, float z, float radius) const;

  // ---- Transform stack (transform_stack.cpp) ----
  void ComposeLevelMatrix();
  void ApplyLevelMatrix();
  void ResetLevelZero();
  // The level's parts; the commands of the same names convert their arguments and call these.
  void AddLevelRotation(float angle, float x, float y, float z);
  void AddLevelMatrix(const float m[16]);
  void SetLevelTranslation(float x, float y, float z);
  void SetLevelScale(float x, float y, float z);
  void PushLevel();
  void PopLevel();
  // The current level's composed matrix, composing it first.
  const float* ModelMatrix();

  // ---- Lights, fog, points, lines and wire shapes (lights.cpp) ----
  void SetLight(int32_t id, int32_t colour, float x, float y, float z, float dx, float dy, float dz, float cutoff,
                bool debugDrawing);
  void SetCameraLight(int32_t id, int32_t colour);
  void SetFog(int32_t colour, int32_t mode, float startOrDensity, float end);
  void DrawPoint(const Vec3* p, int32_t colour, float size);
  void DrawLine(const Vec3* p, const Vec3* q, int32_t colour, float width);
  void DrawWireSphere(const Vec3* centre, float radius, int32_t colour, int32_t width);
  void DrawWireBox(const Vec3* centre, const Vec3* a, const Vec3* b, const Vec3* d, int32_t colour, int32_t width);

  // ---- Shader slots (shaders.cpp) ----
  bool LoadShader(uint32_t slot, const char* vertexFile, const char* fragmentFile, ShaderMessageCallback callback);
  void UseShader(uint32_t slot);
  void DeleteShaderSlot(uint32_t slot);
  void SetUniformFloat(const char* name, float value, ShaderMessageCallback callback);
  void SetUniformInt(const char* name, int32_t value, ShaderMessageCallback callback);
  void SetAttributeFloat(const char* name, float value, ShaderMessageCallback callback);

  FrustumPlane frustumPlanes[6];  // right, left, bottom, top, far, near
  ShaderSlot shaderSlots[kShaderSlotCount];
  int32_t currentShader = -1;
  uint8_t shadowPass = 0;
  int8_t cullMode = 0;
  TransformLevel levels[kTransformLevelCount];
  int32_t currentLevel = 0;
  float projection[16];  // without the screen-orientation turn
  float view[16];
  float textureOffset[2] = {0.0f, 0.0f};
  uint8_t lightsMask = 0;
  uint8_t sphereMapping = 0;
  OpenGLLumivane* screen;
  uint8_t specialLightOn = 0;
  uint8_t specialLightMode = 0;  // 1 bump mapping, 2 cel shading, 3 stencil shadows
  Vec3 specialLightPosition = {0.0f, 0.0f, 0.0f};
  int32_t specialLightColour = 0;
  Vec3 cameraUp = {0.0f, 1.0f, 0.0f};
  Vec3 cameraEye = {0.0f, 0.0f, 0.0f};
  Vec3 cameraTarget = {0.0f, 0.0f, -1.0f};
  float fovTangent = 0.0f;
  float nearClip = -1.0f;  // the identity projection's clip distances until Begin3D
  float farClip = 1.0f;

  // ---- Object slots, building and model files (mesh_building.cpp, ddd_binary.cpp) ----
  // Objects 0 to 4095; the constructor makes all of them, empty.
  GrowableArray<ObjectSlot> slots;
  // Frame of the object being built that StartPrimitive and AddVertex append to.
  int32_t buildFrame = 0;
  // Normals made for finished objects: 0 none, 1 flat, 2 smooth.
  int32_t autoNormals = 2;

  void StartObject(int32_t slot, int32_t type);
  void StartPrimitive(int32_t type);
  void AddVertex(float x, float y, float z, float u, float v, uint32_t colour);
  void SelectBuildFrame(int32_t n);
  void FinishObject();
  // 1 when the slot's first mesh was saved, 0 otherwise.
  int32_t SaveObject(const char* fileName, int32_t slot);
  // ---- end of object slots ----

  // ---- Mesh drawing and cel ramps (mesh_drawing.cpp) ----
  // One mesh at the current transform level, tweened between two frames. table holds the GL
  // names of an object set's textures (tableCount of them), null for sprites.
  void DrawMesh(MeshObjectX& mesh, int32_t frameA, int32_t frameB, float weight, bool loop, const uint32_t* table,
                int32_t tableCount);
  // The slot's mesh, or every mesh of an object set with its own textures; other slot
  // numbers draw nothing.
  void DrawObject(int32_t slot, int32_t frameA, int32_t frameB, float weight, bool loop);
  // Replaces the cel ramp and drops every mesh's ramp texture, so the next draw remakes it.
  void SetCelRamp(const uint8_t* bytes, int32_t len);
  // The black outline of a cel-shaded mesh: the other faces, pushed out along the normals.
  void DrawCelOutline(MeshObjectX& mesh, const MeshFrame& reference, const float inverse[16], bool multitexture);
  // ---- end of mesh drawing ----

  // ---- Object loading and collision queries (object_loading.cpp, collision_queries.cpp) ----
  // Empties the slot, then fills it from a .ddd model or an object set; false (slot empty)
  // when the file cannot be read as a model. Slots outside the table are refused.
  bool LoadObject(const char* name, int32_t slot);
  // The shapes are in world coordinates; the object is placed by the current level.
  bool MeshHitsBox(const MeshObject& mesh, uint32_t frame, const Vec3& centre, const Vec3& a1, const Vec3& a2,
                   const Vec3& a3);
  bool ObjectHitsBox(int32_t slot, uint32_t frame, const Vec3& centre, const Vec3& a1, const Vec3& a2, const Vec3& a3);
  bool MeshHitsSphere(const MeshObject& mesh, uint32_t frame, float radius, float x, float y, float z);
  bool ObjectHitsSphere(int32_t slot, uint32_t frame, float radius, float x, float y, float z);
  float MeshRayDistance(const MeshObject& mesh, uint32_t frame, float sx, float sy, float sz, float dx, float dy,
                        float dz);
  float ObjectRayDistance(int32_t slot, uint32_t frame, float sx, float sy, float sz, float dx, float dy, float dz);
  int32_t MeshHitsCone(const MeshObject& mesh, uint32_t frame, float vx, float vy, float vz, float ax, float ay,
                       float az, float halfAngle);
  int32_t ObjectHitsCone(int32_t slot, uint32_t frame, float vx, float vy, float vz, float ax, float ay, float az,
                         float halfAngle);
  bool SphereHitsBox(float x, float y, float z, float radius, float hx, float hy, float hz);
  // ---- end of object loading and collision queries ----
};

constexpr int32_t kObjectSlotCount = 4096;

// One subdivided face of the unit icosahedron's sphere as line loops around centre.
void DrawSphereFaceWire(const Vec3* centre, float radius, const Vec3& a, const Vec3& b, const Vec3& c, int32_t depth);

// True when the object's status (compile, else link) is set; the info log to the callback otherwise.
bool CheckShaderStatus(uint32_t object, bool compile, ShaderMessageCallback callback);
// The shader commands' callback: the debugger channel, while the engine debug flag is set.
void ShaderMessageToDebug(const char* text);

// The frame end's call into the 3D command layer (commands_3d.h).
void Cmd3DSetMipmapping(int32_t flag);

// The engine's one renderer, made and destroyed by the program's life.
extern Lumivane3D* Renderer3D;
