/*
 * Exercises the storage beneath a mesh: how colour words turn into floats, what copying, clearing
 * and array growth do to a frame's streams, and which data a mesh gives up when it changes. The
 * tests fill frames by hand with primitive start entries, which serve as cheap recognisable
 * contents, and then compare counts, pointers and flags. The later tests follow the corner
 * directions kept for special lights through scaling, triangulation, release and relocation, and
 * check the empty state of the object slots.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "render3d/mesh_model.h"
#include "render3d/object_slots.h"

// Red sits in the low byte, green and blue above it: 0x004080FF gives 0xFF, 0x80 and 0x40, that is
// 1, 128/255 and 64/255. The tested words from 0xFFFFFFFC up come out white instead, though
// 0xFFFFFFFC read by its bytes would give red 252/255.
TEST(MeshModel, ColourWordsGiveTheirFloats) {
  struct Case {
    uint32_t colour;
    float red, green, blue;
  } cases[] = {
      {0x004080FF, 1.0f, 128 / 255.0f, 64 / 255.0f},
      {0x00000000, 0, 0, 0},
      {0xFFFFFFFB, 251 / 255.0f, 1.0f, 1.0f},
      {0xFFFFFFFC, 1, 1, 1},
      {0xFFFFFFFD, 1, 1, 1},
      {0xFFFFFFFF, 1, 1, 1},
  };
  for (const Case& c : cases) {
    MeshVertex v;
    memset(&v, 0, sizeof v);
    SetVertexColour(v, c.colour);
    EXPECT_EQ(uint32_t(v.colour), c.colour);
    EXPECT_EQ(v.red, c.red) << std::hex << c.colour;
    EXPECT_EQ(v.green, c.green) << std::hex << c.colour;
    EXPECT_EQ(v.blue, c.blue) << std::hex << c.colour;
    EXPECT_EQ(v.alpha, 1.0f);
  }
  MeshVertex start = PrimitiveStartEntry(kStartFan);
  EXPECT_EQ(start.colour, -3);
  // Summed to cover the four channels in one check: a start entry is white and opaque.
  EXPECT_EQ(start.red + start.green + start.blue + start.alpha, 4.0f);
  EXPECT_EQ(start.position.x + start.u + start.v + float(start.paletteIndex), 0.0f);
}

TEST(MeshModel, FrameCopyKeepsTheTargetStorage) {
  MeshFrame source, target;
  for (int i = 0; i < 5; ++i) source.stream.Append(PrimitiveStartEntry(kStartList));
  for (int i = 0; i < 3; ++i) source.triangles.Append(PrimitiveStartEntry(kStartStrip));
  source.radius = 7.0f;
  // 600 entries force a capacity well above the 5 copied later, so an unchanged capacity shows
  // that the assignment reused the storage.
  for (int i = 0; i < 600; ++i) target.stream.Append(PrimitiveStartEntry(kStartFan));
  const int32_t capacity = target.stream.capacity;
  target = source;
  EXPECT_EQ(target.stream.count, 5);
  EXPECT_EQ(target.triangles.count, 3);
  EXPECT_EQ(target.stream.capacity, capacity);
  EXPECT_EQ(target.stream[4].colour, kStartList);
  EXPECT_EQ(target.triangles[0].colour, kStartStrip);
  EXPECT_EQ(target.radius, 0.0f);  // bounds are recomputed, never copied
}

TEST(MeshModel, ClearingWithoutFreeingKeepsFrameStorage) {
  MeshObject mesh;
  ResizeFrames(mesh.frames, 3);
  for (int f = 0; f < 3; ++f) mesh.frames[f].stream.Append(PrimitiveStartEntry(kStartList));
  mesh.palette.Append(5);
  mesh.normalsDone = mesh.tangentsDone = 1;
  const MeshVertex* kept = mesh.frames[2].stream.data;
  mesh.Clear(false);
  EXPECT_EQ(mesh.frames.count, 0);
  EXPECT_EQ(mesh.palette.count, 0);
  EXPECT_EQ(mesh.normalsDone + mesh.tangentsDone, 0);
  ASSERT_NE(mesh.frames.data, nullptr);
  // The count is 0 by now, so the old frame is reached through data. The same stream pointer means
  // a refill can reuse its memory.
  EXPECT_EQ(mesh.frames.data[2].stream.data, kept);
  EXPECT_EQ(mesh.frames.data[2].stream.count, 0);
  mesh.Clear(true);
  EXPECT_EQ(mesh.frames.data, nullptr);
  EXPECT_EQ(mesh.palette.data, nullptr);
}

TEST(MeshModel, MeshCopyCarriesFramesPaletteAndFlags) {
  MeshObject a;
  ResizeFrames(a.frames, 2);
  a.frames[1].stream.Append(PrimitiveStartEntry(kStartStrip));
  a.palette.Append(0xFFFFFFFE);
  a.normalsDone = 1;
  MeshObject b;
  b = a;
  ASSERT_EQ(b.frames.count, 2);
  EXPECT_EQ(b.frames[1].stream.count, 1);
  // Different pointers: a change to one mesh's stream must not show in the other.
  EXPECT_NE(b.frames[1].stream.data, a.frames[1].stream.data);
  EXPECT_EQ(b.palette[0], 0xFFFFFFFEu);
  EXPECT_EQ(b.normalsDone, 1);
}

TEST(MeshModel, GrowingAMeshArrayMovesGpuNamesWithTheMesh) {
  GrowableArray<MeshObjectX> meshes;
  // Room for one mesh at a time, so the second Append has to move the first.
  meshes.growBy = meshes.minCapacity = 1;
  meshes.Append(MeshObjectX());
  meshes[0].staticBuffer = 11;
  meshes[0].streamBuffer = 12;
  meshes[0].textureA = 3;
  ResizeFrames(meshes[0].frames, 1);
  meshes.Append(MeshObjectX());  // relocates mesh 0
  EXPECT_EQ(meshes[0].staticBuffer, 11u);
  EXPECT_EQ(meshes[0].streamBuffer, 12u);
  EXPECT_EQ(meshes[0].textureA, 3);
  EXPECT_EQ(meshes[0].frames.count, 1);
  EXPECT_EQ(meshes[1].staticBuffer, 0u);
  // No buffer entry points in the test: the names are dropped all the same.
  meshes[0].ReleaseGpuData(false);
  EXPECT_EQ(meshes[0].staticBuffer + meshes[0].streamBuffer, 0u);
  EXPECT_EQ(meshes[0].edges.growBy, 64);
  EXPECT_EQ(meshes[0].litTriangles.minCapacity, 64);
}

// The directions a special light keeps for a mesh go with the mesh when it moves and are
// dropped with the triangles they were made for: a scaled or triangulated mesh never draws
// with the old ones.
TEST(MeshModel, DirectionsKeptForSpecialLightsGoWithTheirTriangles) {
  auto made = [](MeshObjectX& mesh) {
    mesh.Clear(true);
    ResizeFrames(mesh.frames, 1);
    mesh.frames[0].stream.Append(PrimitiveStartEntry(kStartList));
    for (int i = 0; i < 3; ++i) {
      MeshVertex v = PrimitiveStartEntry(kStartList);
      SetVertexColour(v, 0xFFFFFF);
      // Corners (0, 0, 0), (1, 0, 0) and (0, 1, 0): a triangle with area, so its normal is not
      // zero.
      v.position = {float(i == 1), float(i == 2), 0.0f};
      mesh.frames[0].stream.Append(v);
    }
    mesh.BuildTriangles();
    ComputeCornerDirections(mesh.frames, true, false, false, mesh.celDirections);
    ComputeCornerDirections(mesh.frames, true, true, true, mesh.bumpDirections);
    // True shows that both sets were in place, so a later zero in made comes from the change under
    // test.
    return mesh.celDirections.Fit(mesh.frames, true, false, false) &&
           mesh.bumpDirections.Fit(mesh.frames, true, true, true);
  };
  const struct {
    const char* what;
    void (*change)(MeshObjectX&);
  } changes[] = {
      {"scaled", [](MeshObjectX& m) { m.Scale(2, 1, 1); }},
      {"triangulated", [](MeshObjectX& m) { m.BuildTriangles(); }},
      {"released", [](MeshObjectX& m) { m.ReleaseGpuData(false); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    MeshObjectX mesh;
    ASSERT_TRUE(made(mesh));
    c.change(mesh);
    // Both flags are 0 or 1, so the sum is zero just when both sets were dropped.
    EXPECT_EQ(mesh.celDirections.made + mesh.bumpDirections.made, 0);
  }
  GrowableArray<MeshObjectX> meshes;
  meshes.growBy = meshes.minCapacity = 1;
  meshes.Append(MeshObjectX());
  ASSERT_TRUE(made(meshes[0]));
  meshes.Append(MeshObjectX());  // relocates mesh 0
  EXPECT_TRUE(meshes[0].celDirections.Fit(meshes[0].frames, true, false, false));
  EXPECT_TRUE(meshes[0].bumpDirections.Fit(meshes[0].frames, true, true, true));
  EXPECT_EQ(meshes[1].celDirections.made, 0);
}

TEST(MeshModel, RendererMakesEveryEmptySlot) {
  RendererContext context;
  auto r = std::make_unique<ObjectSlots>(context);
  EXPECT_EQ(r->Slots().count, 4096);
  EXPECT_EQ(r->Slots().capacity, 4224);
  EXPECT_EQ(r->BuildFrame(), 0);
  EXPECT_EQ(r->AutoNormals(), 2);
  // The first and last of the 4096 slots.
  for (int32_t i : {0, 4095}) {
    EXPECT_EQ(r->Slot(i).loaded, 0);
    EXPECT_EQ(r->Slot(i).meshes.count, 0);
    EXPECT_EQ(r->Slot(i).meshes.growBy, 1);
    EXPECT_EQ(r->Slot(i).textures.minCapacity, 1);
  }
}
