#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "frame/rgba_image.h"
#include "render3d/mesh_building.h"
#include "render3d/mesh_testsupport.h"
#include "render3d/object_loading.h"
#include "render3d/object_sets.h"
#include "render3d/object_slots.h"
#include "render3d/object_slots.h"

namespace {

// One red triangle as a text model, and a second one of two triangles.
const char* kTriangle = "DDDA 1.1 0 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1";
const char* kPair =
    "DDDA 1.1 0 2 255 0 0 3 0 0 1 0 2 0 0 255 0 3 1 0 2 0 3 0 1 4 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1 1 1 0 0 0 1";

// A 2 x 2 24-bit BMP.
std::string TinyBmp() {
  Bytes b;
  b.U8('B').U8('M').U32(54 + 16).U32(0).U32(54);
  b.U32(40).I32(2).I32(2).Put<uint16_t>(1).Put<uint16_t>(24).U32(0).U32(16).I32(2835).I32(2835).U32(0).U32(0);
  for (int row = 0; row < 2; ++row) b.U8(10).U8(20).U8(30).U8(40).U8(50).U8(60).U8(0).U8(0);
  return b.data;
}

uint32_t NextTexture = 100;
int TexturesMade = 0;
bool FakeTexture(const RgbaImage& image, uint32_t& texture) {
  if (image.width <= 0 || !image.pixels) return false;
  ++TexturesMade;
  texture = NextTexture++;
  return true;
}

class ObjectLoading : public MeshFileTest {
 protected:
  void SetUp() override {
    MeshFileTest::SetUp();
    previous = MakeObjectSetTexture;
    MakeObjectSetTexture = FakeTexture;
    TexturesMade = 0;
  }
  void TearDown() override {
    // Fake names must not reach GL.
    for (int32_t i = 0; i < objects.Slots().count; ++i) objects.Slot(i).textures.count = 0;
    MakeObjectSetTexture = previous;
    MeshFileTest::TearDown();
  }
  RendererContext context;
  ObjectSlots objects{context};
  ObjectSetTextureMaker previous = nullptr;
};

TEST_F(ObjectLoading, ModelsLoadAndFailuresLeaveTheSlotEmpty) {
  WriteFile("tri.ddd", kTriangle);
  WriteFile("two", "DD");
  WriteFile("set.ddd", std::string(";DDW\n[objects]\ncount=1\n1=tri.ddd\n"));
  WriteFile("lower", ";ddw\n");
  ASSERT_TRUE(objects.LoadObject(Path("tri.ddd").c_str(), 3));
  ObjectSlot& slot = objects.Slot(3);
  EXPECT_EQ(slot.loaded, 1);
  EXPECT_EQ(slot.isObjectSet, 0);
  ASSERT_EQ(slot.meshes.count, 1);
  EXPECT_EQ(slot.meshes[0].frames[0].triangles.count, 3);
  EXPECT_GT(slot.meshes[0].frames[0].radius, 0.0f);
  EXPECT_EQ(FindFreeObjectSlot(objects.Slots()), 0);
  // The same name again: one mesh still, no GPU names.
  ASSERT_TRUE(objects.LoadObject(Path("tri.ddd").c_str(), 3));
  EXPECT_EQ(slot.meshes.count, 1);
  EXPECT_EQ(slot.meshes[0].staticBuffer, 0u);
  // A set signature wins over the name; any other first bytes go to the model reader.
  ASSERT_TRUE(objects.LoadObject(Path("set.ddd").c_str(), 3));
  EXPECT_EQ(slot.isObjectSet, 1);
  EXPECT_EQ(slot.meshes.count, 1);
  for (const char* bad : {"two", "lower", "missing", ""}) {
    ASSERT_TRUE(objects.LoadObject(Path("tri.ddd").c_str(), 3));
    EXPECT_FALSE(objects.LoadObject(bad[0] ? Path(bad).c_str() : "", 3)) << bad;
    EXPECT_EQ(slot.loaded, 0) << bad;
    EXPECT_EQ(slot.meshes.count, 0) << bad;
  }
  EXPECT_FALSE(objects.LoadObject(Path("tri.ddd").c_str(), -1));
  EXPECT_FALSE(objects.LoadObject(Path("tri.ddd").c_str(), 4096));
}

TEST_F(ObjectLoading, LoadingIntoTheSlotBeingBuiltEndsTheBuild) {
  WriteFile("tri.ddd", kTriangle);
  objects.StartObject(9, 1);
  objects.SelectBuildFrame(5);
  ASSERT_TRUE(objects.LoadObject(Path("tri.ddd").c_str(), 9));
  EXPECT_EQ(BuildSlot, -1);
  objects.AddVertex(1, 2, 3, 0, 0, 0);  // ignored: nothing is being built
  EXPECT_EQ(objects.Slot(9).meshes[0].frames.count, 1);
  EXPECT_EQ(objects.Slot(9).meshes[0].frames[0].stream.count, 4);
}

TEST_F(ObjectLoading, ObjectSetsFollowTheirKeys) {
  std::filesystem::create_directories(Path("sets/parts"));
  WriteFile("sets/parts/chair.ddd", kPair);
  WriteFile("sets/tri.ddd", kTriangle);
  WriteFile("sets/a.bmp", TinyBmp());
  WriteFile("sets/b.bmp", TinyBmp());
  struct Case {
    const char* text;
    int32_t textures;       // names made
    int32_t meshes;
    int32_t first[2];       // textureA, textureB of mesh 0
    int32_t second[2];      // of mesh 1
    int32_t cornersOfFirst;
  } cases[] = {
      {";DDW\n[textures]\ncount=2\n1=a.bmp\n2=b.bmp\n[objects]\ncount=2\n1=tri.ddd\n1tb=-1\n2=parts/chair.ddd\n2ta=2\n"
       "2tb=1\n",
       2, 2, {0, -1}, {1, 0}, 3},
      // Case of keys and sections, missing and zero numbers, numbers past the textures.
      {";DDW\n[TEXTURES]\nCOUNT=2\n1=missing.bmp\n2=b.bmp\n[Objects]\nCount=2\n1=parts/chair.ddd\n1TA=0\n1TB=3\n"
       "2=tri.ddd\n2ta=1\n",
       1, 2, {0, -1}, {0, 0}, 6},
      // Counts beyond the pairs held are cut to them (here 3 objects: two read as "0");
      // negative counts; huge numbers.
      {";DDW\n[textures]\ncount=2147483647\n1=a.bmp\n[objects]\ncount=99999999999\n1=tri.ddd\n1ta=-7\n", 1, 3,
       {-7, 0}, {0, 0}, 3},
      {";DDW\n[textures]\ncount=-3\n[objects]\ncount=-1\n1=tri.ddd\n", 0, 0, {0, 0}, {0, 0}, 0},
      {";DDW\n", 0, 0, {0, 0}, {0, 0}, 0},
      // A missing model leaves its mesh empty, the set goes on.
      {";DDW\n[objects]\ncount=2\n1=nothing.ddd\n2=tri.ddd\n", 0, 2, {-1, -1}, {-1, -1}, 0},
  };
  for (const Case& c : cases) {
    WriteFile("sets/set.ddw", c.text);
    TexturesMade = 0;
    ObjectSlot slot;
    ASSERT_TRUE(LoadObjectSet(Path("sets/set.ddw").c_str(), slot, 0x8000FF)) << c.text;
    EXPECT_EQ(slot.loaded, 1);
    EXPECT_EQ(slot.isObjectSet, 1);
    EXPECT_EQ(TexturesMade, c.textures) << c.text;
    ASSERT_EQ(slot.meshes.count, c.meshes) << c.text;
    if (c.meshes > 0) {
      EXPECT_EQ(slot.meshes[0].textureA, c.first[0]) << c.text;
      EXPECT_EQ(slot.meshes[0].textureB, c.first[1]) << c.text;
      int32_t corners = slot.meshes[0].frames.count ? slot.meshes[0].frames[0].triangles.count : 0;
      EXPECT_EQ(corners, c.cornersOfFirst) << c.text;
    }
    if (c.meshes > 1) {
      EXPECT_EQ(slot.meshes[1].textureA, c.second[0]) << c.text;
      EXPECT_EQ(slot.meshes[1].textureB, c.second[1]) << c.text;
      if (slot.meshes[1].frames.count > 0) {
        EXPECT_EQ(slot.meshes[1].frames[0].triangles.count % 3, 0);
      }
    }
    // An image that cannot be read keeps name 0; the others keep their numbers.
    if (&c == &cases[1]) {
      ASSERT_EQ(slot.textures.count, 2);
      EXPECT_EQ(slot.textures[0], 0u);
      EXPECT_NE(slot.textures[1], 0u);
    }
    slot.textures.count = 0;  // fake names
  }
}

TEST_F(ObjectLoading, SetWithoutFolderReadsFromTheCurrentFolder) {
  WriteFile("tri.ddd", kTriangle);
  WriteFile("here.ddw", ";DDW\n[objects]\ncount=1\n1=tri.ddd\n");
  std::string was = std::filesystem::current_path();
  std::filesystem::current_path(root);
  ObjectSlot slot;
  LoadObjectSet("here.ddw", slot, 0);
  std::filesystem::current_path(was);
  ASSERT_EQ(slot.meshes.count, 1);
  EXPECT_EQ(slot.meshes[0].frames[0].triangles.count, 3);
}

TEST_F(ObjectLoading, SlotTableResizesAndFindsFreeSlots) {
  GrowableArray<ObjectSlot> slots;
  slots.growBy = 128;
  slots.minCapacity = 512;
  ObjectSlotArray::Resize(slots, 4096);
  EXPECT_EQ(slots.count, 4096);
  EXPECT_EQ(slots.capacity, 4224);
  EXPECT_EQ(slots[4095].meshes.growBy, 1);
  EXPECT_EQ(slots[4095].textures.minCapacity, 1);
  WriteFile("tri.ddd", kTriangle);
  ASSERT_TRUE(LoadObjectFile(slots[0], Path("tri.ddd").c_str(), 0));
  ASSERT_TRUE(LoadObjectFile(slots[1], Path("tri.ddd").c_str(), 0));
  EXPECT_EQ(FindFreeObjectSlot(slots), 2);
  // Moving the slots into larger storage keeps the meshes.
  ObjectSlotArray::Resize(slots, 5000);
  EXPECT_EQ(slots[1].loaded, 1);
  EXPECT_EQ(slots[1].meshes[0].frames[0].triangles.count, 3);
  ObjectSlotArray::Resize(slots, 1);  // lowering leaves the slots above alone
  EXPECT_EQ(FindFreeObjectSlot(slots), -1);
  ObjectSlotArray::Resize(slots, 4096);
  EXPECT_EQ(slots[1].loaded, 1);
  slots[1].Clear(true);
  EXPECT_EQ(FindFreeObjectSlot(slots), 1);
}

TEST_F(ObjectLoading, MemoryFileSetsFindTheirItemsInTheArchiveOnly) {
  // A set in memory has no folder on disk: its items resolve through the data archive, which
  // is not mounted here, so they stay empty without reading anything else.
  std::string name = MemoryFile(";DDW\n[objects]\ncount=1\n1=tri.ddd\n");
  ASSERT_TRUE(objects.LoadObject(name.c_str(), 4));
  EXPECT_EQ(objects.Slot(4).isObjectSet, 1);
  ASSERT_EQ(objects.Slot(4).meshes.count, 1);
  EXPECT_EQ(objects.Slot(4).meshes[0].frames.count, 0);
  std::string model = MemoryFile(kTriangle);
  ASSERT_TRUE(objects.LoadObject(model.c_str(), 4));
  EXPECT_EQ(objects.Slot(4).meshes[0].frames[0].triangles.count, 3);
}

}  // namespace
