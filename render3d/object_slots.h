// The object slots, a part of the 3D renderer (render3d/renderer3d.h): the 4096 slots that
// hold every 3D object, an object built vertex by vertex into one of them, an object loaded
// into one from a model file and one saved. Owns the slot table, the frame of the object
// being built and the automatic normals; the slot being built is BuildSlot
// (render3d/mesh_building.h).
#pragma once
#include <cstdint>

#include "mesh_model.h"
#include "renderer_context.h"

constexpr int32_t kObjectSlotCount = 4096;

namespace ObjectSlotArray {
// Count n (negative counts as 0). Growing makes new empty slots and moves the existing ones
// over with their meshes and texture names; lowering leaves the slots above n untouched.
void Resize(GrowableArray<ObjectSlot>& slots, int32_t n);
}  // namespace ObjectSlotArray

// The lowest slot whose loaded flag is 0 (a slot being built counts as free); -1 when all
// are in use.
int32_t FindFreeObjectSlot(const GrowableArray<ObjectSlot>& slots);

class ObjectSlots {
 public:
  // Every slot exists from the start, so object numbers index the table directly.
  explicit ObjectSlots(const RendererContext& context);
  // Every slot from the last to the first gives back its meshes and their GL objects.
  ~ObjectSlots();
  ObjectSlots(const ObjectSlots&) = delete;
  ObjectSlots& operator=(const ObjectSlots&) = delete;

  // Building: StartObject opens a primitive of the type (0 list, 2 fan, others strip) in a
  // fresh frame 0; vertices go to the frame SelectBuildFrame chose; FinishObject checks the
  // frames and prepares the mesh for drawing.
  void StartObject(int32_t slot, int32_t type);
  void StartPrimitive(int32_t type);
  void AddVertex(float x, float y, float z, float u, float v, uint32_t colour);
  void SelectBuildFrame(int32_t n);
  void FinishObject();
  // Empties the slot, then fills it from a .ddd model or an object set; false (slot empty)
  // when the file cannot be read as a model. Slots outside the table are refused.
  bool LoadObject(const char* name, int32_t slot);
  // 1 when the slot's first mesh was saved, 0 otherwise; a save that failed is told
  // (ReportFailedSave), an empty slot or one outside the table is not.
  int32_t SaveObject(const char* fileName, int32_t slot);

  // Slot n; null outside the table.
  ObjectSlot* SlotAt(int32_t n) { return n >= 0 && n < slots.count ? &slots[n] : nullptr; }
  const ObjectSlot* SlotAt(int32_t n) const { return n >= 0 && n < slots.count ? &slots[n] : nullptr; }
  // Slot n, which must lie in the table.
  ObjectSlot& Slot(int32_t n) { return slots[n]; }
  const GrowableArray<ObjectSlot>& Slots() const { return slots; }
  int32_t BuildFrame() const { return buildFrame; }
  // Normals made for finished objects: 0 none, 1 flat, 2 smooth (others none).
  int32_t AutoNormals() const { return autoNormals; }
  void SetAutoNormals(int32_t n) { autoNormals = n; }

 private:
  // The frame being appended to, or null when there is none: no build, or a build whose
  // mesh was replaced by a load that lacks the frame.
  MeshFrame* CurrentBuildFrame();

  // An object finished with vertices but no triangle draws nothing: the program is told why.
  void TellNoTriangles(int32_t slot) const;

  const RendererContext& context;
  GrowableArray<ObjectSlot> slots;
  int32_t buildFrame = 0;
  // Whether the current build was given a vertex, and whether one had a primitive's start
  // code for its colour (and so opened a primitive instead).
  bool buildGotVertex = false;
  bool buildVertexOpened = false;
  int32_t autoNormals = 2;
};
