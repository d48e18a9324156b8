#include "render3d/object_slots.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "frame/drawing_layer.h"
#include "frame/screen_object.h"
#include "render3d/ddd_binary.h"
#include "render3d/mesh_building.h"
#include "render3d/object_loading.h"
#include "runtime/engine_string.h"
#include "runtime/error_words.h"
#include "system/engine_log.h"
#include "system/saving.h"
#include "system/user_notices.h"

namespace ObjectSlotArray {
void Resize(GrowableArray<ObjectSlot>& slots, int32_t n) {
  if (n < 0) n = 0;
  if (n >= slots.capacity) slots.Reserve(n);
  slots.count = n;
}
}  // namespace ObjectSlotArray

int32_t FindFreeObjectSlot(const GrowableArray<ObjectSlot>& slots) {
  for (int32_t i = 0; i < slots.count; ++i)
    if (slots[i].loaded == 0) return i;
  return -1;
}

ObjectSlots::ObjectSlots(const RendererContext& context) : context(context) {
  slots.growBy = 128;
  slots.minCapacity = 512;
  ObjectSlotArray::Resize(slots, kObjectSlotCount);
}

ObjectSlots::~ObjectSlots() {
  const RendererGlScope gl;
  for (int32_t i = slots.count - 1; i >= 0; --i) slots[i].Clear(true);  // the meshes' storage too
  slots.Clear(true);
}

MeshFrame* ObjectSlots::CurrentBuildFrame() {
  ObjectSlot* slot = SlotAt(BuildSlot);
  if (!slot || slot->meshes.count < 1) return nullptr;
  MeshObjectX& mesh = slot->meshes[0];
  if (buildFrame < 0 || buildFrame >= mesh.frames.count) return nullptr;
  return &mesh.frames[buildFrame];
}

void ObjectSlots::StartObject(int32_t slot, int32_t type) {
  const RendererGlScope gl;
  ObjectSlot* s = SlotAt(slot);
  if (!s) return;
  s->Clear(false);
  buildFrame = 0;
  buildGotVertex = false;
  buildVertexOpened = false;
  if (s->meshes.capacity >= 1) {
    s->meshes.count = 1;  // mesh 0 was released without freeing: its storage is reused
  } else {
    s->meshes.Append(MeshObjectX());
  }
  MeshObjectX& mesh = s->meshes[0];
  mesh.hasVertexColours = 0;
  mesh.textureA = mesh.textureB = -1;
  BuildSlot = slot;
  ResizeFrames(mesh.frames, 1);
  StartPrimitive(type);
}

void ObjectSlots::StartPrimitive(int32_t type) {
  MeshFrame* frame = CurrentBuildFrame();
  if (!frame) return;
  frame->stream.Append(PrimitiveStartEntry(StartCodeOfType(type)));
}

void ObjectSlots::AddVertex(float x, float y, float z, float u, float v, uint32_t colour) {
  MeshFrame* frame = CurrentBuildFrame();
  if (!frame) return;
  MeshVertex e;
  memset(&e, 0, sizeof e);
  e.position = {x, y, z};
  e.u = u;
  e.v = -v;
  SetVertexColour(e, colour);
  frame->stream.Append(e);
  buildGotVertex = true;
  if (IsPrimitiveStart(int32_t(colour))) buildVertexOpened = true;
  // Programs may read these lines.
  printf("%d %d\n", buildFrame, frame->stream.count);
}

void ObjectSlots::SelectBuildFrame(int32_t n) {
  if (n < 0 || n == INT32_MAX) return;
  ObjectSlot* s = SlotAt(BuildSlot);
  if (!s || s->meshes.count < 1) return;
  MeshObjectX& mesh = s->meshes[0];
  if (mesh.frames.count < 1) return;
  if (n >= kMaxBuildFrames) {
    // Every frame up to n would be made: a number from a program or a file must not take
    // the memory of millions of frames and end the program.
    char line[96];
    snprintf(line, sizeof line, "3D object frame %d refused: at most %d frames\n", int(n), int(kMaxBuildFrames));
    AppendErrorLog(line);
    return;
  }
  ResizeFrames(mesh.frames, n + 1);
  MeshFrame& frame = mesh.frames[n];
  const MeshFrame& first = mesh.frames[0];
  if (frame.stream.count == 0 && first.stream.count > 0) {
    MeshVertex start = first.stream[0];  // copied first: the append may not alias frame 0
    frame.stream.Append(start);
  }
  buildFrame = n;
}

namespace {

// False, with the debugger told which, when a frame's entries differ in number from frame 0's.
bool FramesMatch(const MeshObjectX& mesh) {
  const int32_t n = mesh.frames[0].stream.count;
  for (int32_t i = 0; i < mesh.frames.count; ++i) {
    const int32_t c = mesh.frames[i].stream.count;
    if (c == n) continue;
    char text[128];
    snprintf(text, sizeof text, "Frame %d has %d nodes, but must have (like frame 0) %d nodes\n", i, c, n);
    DebugOutput(EngineString::FromCString(text));
    return false;
  }
  return true;
}

}  // namespace

void ObjectSlots::TellNoTriangles(int32_t slot) const {
  // A start code is the easy mistake: -1 reads as white elsewhere.
  const char* why = buildVertexOpened
                        ? "vertices of colour -1, -2 or -3 open a list, strip or fan instead (white is 0xFFFFFF)"
                        : "no list, strip or fan of it has 3 vertices";
  ReportUserFailure("3D object " + std::to_string(slot) + " was built without a triangle and draws nothing: " + why);
}

void ObjectSlots::FinishObject() {
  const RendererGlScope gl;
  const int32_t slot = BuildSlot;
  ObjectSlot* s = SlotAt(slot);
  BuildSlot = -1;
  if (!s) return;
  s->isObjectSet = 0;
  if (s->meshes.count < 1) {
    s->loaded = 0;
    return;
  }
  MeshObjectX& mesh = s->meshes[0];
  if (mesh.frames.count < 1 || mesh.frames[0].stream.count < 3) {
    mesh.ReleaseGpuData(true);
    s->loaded = 0;
    // Only an object given vertices is told: one without any empties its slot on purpose.
    if (buildGotVertex) TellNoTriangles(slot);
    return;
  }
  s->loaded = FramesMatch(mesh) ? 1 : 0;
  if (!s->loaded) return;
  mesh.BuildPalette();
  // Making normals builds the triangles too; normals made before (a draw in mid-build) stay.
  if ((autoNormals == 1 || autoNormals == 2) && !mesh.normalsDone)
    mesh.ComputeNormals(true, autoNormals == 2, false);
  else
    mesh.BuildTriangles();
  mesh.ComputeBounds();
  if (buildGotVertex && mesh.frames[0].triangles.count == 0) TellNoTriangles(slot);
}

bool ObjectSlots::LoadObject(const char* name, int32_t slotNumber) {
  const RendererGlScope gl;
  ObjectSlot* slot = SlotAt(slotNumber);
  if (!slot) return false;
  slot->Clear(true);
  // The half-built mesh is gone: nothing may be appended to frames the new one lacks.
  if (BuildSlot == slotNumber) BuildSlot = -1;
  return LoadObjectFile(*slot, name, context.screen ? context.screen->Sprites().DrawingColourKey() : 0x8000FF);
}

int32_t ObjectSlots::SaveObject(const char* fileName, int32_t slot) {
  const ObjectSlot* s = SlotAt(slot);
  if (!s || s->meshes.count < 1) return 0;
  std::string failure;
  if (SaveDddMesh(s->meshes[0], fileName, failure)) return 1;
  ReportFailedSave(fileName ? fileName : "", ("the 3D object of slot " + std::to_string(slot)).c_str(), failure);
  return 0;
}
