/*
 * Tests loading and saving of binary models against each other and against files put together byte
 * by byte. Models are either built through the object slots and saved, or written as raw bytes,
 * then loaded from disk or from a memory file. A good file must give back the same streams and
 * palette; a refused one must leave an empty mesh and, once opened, exact log lines. Tests with
 * cut, altered and oversized input check that counts and indices in a file are not believed before
 * they are checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>

#include "render3d/ddd_binary.h"
#include "render3d/mesh_building.h"
#include "render3d/mesh_normals.h"
#include "render3d/mesh_testsupport.h"
#include "render3d/object_slots.h"
#include "system/engine_log.h"

namespace {

// Each test gets its own object slots on top of the file fixture's folder and log. The slots are
// made after the base set-up has run.
class BinaryModel : public MeshFileTest {
 protected:
  void SetUp() override {
    MeshFileTest::SetUp();
    // The slot being built is a global, so it is reset here in case an earlier test left a build
    // open.
    BuildSlot = -1;
    r = std::make_unique<ObjectSlots>(context);
  }
  // Two frames of a strip, a fan and a list in several colours.
  MeshObjectX& Built() {
    // Output printed while building is captured and dropped, to keep it out of the test's own
    // output.
    testing::internal::CaptureStdout();
    r->StartObject(9, 1);
    // The shift steps through 0, 8 and 16 bits, so the five vertices use three colours and the
    // last two repeat the first two. The palette therefore has to share entries between vertices.
    for (int i = 0; i < 5; ++i)
      r->AddVertex(float(i), float(i % 2), 0.5f * i, 0.1f * i, 0.2f * i, 0x0000FF << (i % 3 * 8));
    r->StartPrimitive(2);
    for (int i = 0; i < 4; ++i) r->AddVertex(float(-i), 1.0f, float(i * i), 0.3f, 0.4f, 0xFFFFFF);
    r->StartPrimitive(0);
    for (int i = 0; i < 3; ++i) r->AddVertex(1.0f, float(i), -2.0f, 0.5f, 0.5f, 0x123456);
    // The second frame repeats the kinds and lengths of the first, 5, 4 and 3 vertices, because a
    // model whose frames differ in length cannot be saved. Its texture coordinates are all zero,
    // unlike frame 0's, so a loaded model shows which frame they came from.
    r->SelectBuildFrame(1);
    for (int i = 0; i < 5; ++i) r->AddVertex(float(i), 2.0f, 0.0f, 0.0f, 0.0f, 0x0000FF << (i % 3 * 8));
    r->StartPrimitive(2);
    for (int i = 0; i < 4; ++i) r->AddVertex(float(i), 3.0f, float(i), 0.0f, 0.0f, 0xFFFFFF);
    r->StartPrimitive(0);
    for (int i = 0; i < 3; ++i) r->AddVertex(2.0f, float(-i), 1.0f, 0.0f, 0.0f, 0x123456);
    r->FinishObject();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r->Slot(9).loaded, 1);
    return r->Slot(9).meshes[0];
  }
  // The whole log since the restart is compared, so an extra line fails as well. firstLine may
  // hold several lines when something is logged ahead of the refusal; the file name always comes
  // last.
  void ExpectRefused(const std::string& bytes, const char* firstLine) {
    std::string name = Path("bad.ddd");
    WriteFile("bad.ddd", bytes);
    RestartErrorLog();
    MeshObjectX mesh;
    ResizeFrames(mesh.frames, 2);  // anything there before is dropped
    EXPECT_FALSE(LoadDddMesh(mesh, name.c_str()));
    EXPECT_EQ(mesh.frames.count, 0);
    EXPECT_EQ(mesh.palette.count, 0);
    EXPECT_EQ(LogSinceStart(), std::string(firstLine) + name + "\n");
  }
  RendererContext context;
  std::unique_ptr<ObjectSlots> r;
};

// Not everything survives saving, so two fields are compared with what the format keeps: texture
// coordinates with those of frame 0, and normals with the table entry nearest to the saved one.
// The rest must be equal exactly.
void ExpectSameAsSaved(const MeshObject& saved, const MeshObject& loaded) {
  ASSERT_EQ(loaded.frames.count, saved.frames.count);
  ASSERT_EQ(loaded.palette.count, saved.palette.count);
  for (int32_t i = 0; i < saved.palette.count; ++i) EXPECT_EQ(loaded.palette[i], saved.palette[i]);
  for (int32_t f = 0; f < saved.frames.count; ++f) {
    const GrowableArray<MeshVertex>& a = saved.frames[f].stream;
    const GrowableArray<MeshVertex>& b = loaded.frames[f].stream;
    ASSERT_EQ(b.count, a.count);
    for (int32_t j = 0; j < a.count; ++j) {
      SCOPED_TRACE(testing::Message() << "frame " << f << " entry " << j);
      EXPECT_TRUE(SameVec(b[j].position, a[j].position));
      EXPECT_EQ(b[j].colour, a[j].colour);
      EXPECT_EQ(b[j].paletteIndex, a[j].paletteIndex);
      EXPECT_EQ(b[j].red, a[j].red);
      // Texture coordinates come from frame 0's entries.
      EXPECT_EQ(b[j].u, saved.frames[0].stream[j].u);
      EXPECT_EQ(b[j].v, saved.frames[0].stream[j].v);
      EXPECT_TRUE(SameVec(b[j].normal, kVertexNormals[NearestNormalIndex(a[j].normal)]));
    }
  }
}

}  // namespace

TEST_F(BinaryModel, SavedModelReadsBackTheSame) {
  MeshObjectX& mesh = Built();
  std::string name = Path("model.ddd");
  EXPECT_EQ(r->SaveObject(name.c_str(), 9), 1);
  std::string bytes = ReadFile(name);
  const int32_t entries = mesh.frames[0].stream.count;
  // The terms are header, palette, one set of texture coordinates and two frames, each with its
  // own count and 14 bytes for an entry.
  ASSERT_EQ(bytes.size(), size_t(24 + 4 * mesh.palette.count + 8 * entries + 2 * (4 + 14 * entries)));
  EXPECT_EQ(bytes.substr(0, 24), DddHeader(2.0, 2, mesh.palette.count, entries).data);
  // These are the eight bytes of 2.0 as a little-endian double: all zero but the last, which is
  // 0x40. The length is given because the text starts with zero bytes.
  EXPECT_EQ(bytes.substr(4, 8), std::string("\0\0\0\0\0\0\0\x40", 8));
  EXPECT_EQ(bytes.substr(24, 4), std::string("\xFE\xFF\xFF\xFF", 4));  // the strip start comes first

  // The same bytes are loaded once from disk and once from memory, and both must give the same
  // model.
  for (const std::string& source : {name, MemoryFile(bytes)}) {
    MeshObjectX loaded;
    ASSERT_TRUE(LoadDddMesh(loaded, source.c_str())) << source;
    ExpectSameAsSaved(mesh, loaded);
    EXPECT_EQ(loaded.normalsDone, 1);
    EXPECT_EQ(loaded.tangentsDone, 0);
    // The file holds streams but no triangles, so they are built again and compared with those of
    // the original. Frame 1 is used because its positions are its own while its texture
    // coordinates are not.
    loaded.BuildTriangles();
    ASSERT_EQ(loaded.frames[1].triangles.count, mesh.frames[1].triangles.count);
    for (int32_t i = 0; i < mesh.frames[1].triangles.count; ++i)
      EXPECT_TRUE(SameVec(loaded.frames[1].triangles[i].position, mesh.frames[1].triangles[i].position));
  }
  EXPECT_EQ(LogSinceStart(), "");
}

TEST_F(BinaryModel, SavingReplacesTheFileThroughATemporaryOne) {
  Built();
  std::string name = Path("model.ddd");
  WriteFile("model.ddd", "old contents");
  ASSERT_EQ(r->SaveObject(name.c_str(), 9), 1);
  // The magic number 0x00C6B317 is stored with its lowest byte first, so the file begins 17 B3 C6
  // 00.
  EXPECT_EQ(ReadFile(name).substr(0, 4), std::string("\x17\xB3\xC6\x00", 4));
  int files = 0;
  // The error log lies in the same folder and is left out. One remaining file means that the
  // temporary one is gone.
  for (const auto& entry : std::filesystem::directory_iterator(root))
    if (entry.path().filename() != "ErrorLog.txt" && entry.is_regular_file()) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(BinaryModel, SaveRefusesWhatCannotBeReadBack) {
  std::string name = Path("keep.ddd");
  // The target is filled before each attempt, so the check covers not only the result but also
  // that a refused save leaves the existing file as it was.
  auto refused = [&](const MeshObject& mesh, const char* why) {
    WriteFile("keep.ddd", "kept");
    EXPECT_FALSE(SaveDddMesh(mesh, name.c_str())) << why;
    EXPECT_EQ(ReadFile(name), "kept") << why;
  };
  MeshObject empty;
  refused(empty, "no frames");

  MeshObjectX& mesh = Built();
  EXPECT_FALSE(SaveDddMesh(mesh, MemoryFile("x").c_str()));
  EXPECT_FALSE(SaveDddMesh(mesh, "mem://00000001.00000001"));

  MeshObject unequal = mesh;
  // The damage is done to a copy, here and in the cases below, so that each breaks one rule only.
  unequal.frames[1].stream.count -= 1;
  refused(unequal, "frames of unequal length");

  // Entries are added up to 257, one more than a one-byte index can reach. The vertices' own
  // indices stay valid, so the palette size alone causes the refusal.
  MeshObject wide = mesh;
  while (wide.palette.count <= 256) wide.palette.Append(uint32_t(wide.palette.count));
  refused(wide, "257 palette entries");

  MeshObject stale = mesh;
  // The count itself is the first index past the end, which catches a comparison that is off by
  // one.
  stale.frames[1].stream[2].paletteIndex = uint8_t(stale.palette.count);
  refused(stale, "a palette index past the palette");

  EXPECT_EQ(r->SaveObject(name.c_str(), 4096), 0);
  EXPECT_EQ(r->SaveObject(name.c_str(), -1), 0);
  EXPECT_EQ(r->SaveObject(name.c_str(), 100), 0);  // an empty slot
  EXPECT_EQ(ReadFile(name), "kept");
}

TEST_F(BinaryModel, NormalsAreSavedAsTheNearestTableEntry) {
  MeshObject mesh;
  ResizeFrames(mesh.frames, 1);
  struct Case {
    Vec3 normal;
    // The expected table index. A normal need not have length 1: (0, 0, 2) still finds entry 5,
    // which is (0, 0, 1). A zero normal gives entry 0, and 161 is the last entry.
    int index;
  } cases[] = {{{0, 0, 2}, 5}, {{0, 0, 0}, 0}, {{-0.688191f, -0.587785f, -0.425325f}, 161}};
  for (const Case& c : cases) {
    MeshVertex e = PrimitiveStartEntry(kStartList);
    e.normal = c.normal;
    mesh.frames[0].stream.Append(e);
  }
  // The palette must be built before saving, because the writer refuses entries whose palette
  // index is not below the palette count. All three entries have the same colour, so it has one
  // entry.
  mesh.BuildPalette();
  std::string name = Path("n.ddd");
  ASSERT_TRUE(SaveDddMesh(mesh, name.c_str()));
  std::string bytes = ReadFile(name);
  // The offset passes the header (24), one colour (4), three texture pairs (24) and the frame's
  // count (4), then j records of 14 bytes and the 12 position bytes of this one. For j = 1 that is
  // byte 82.
  for (int j = 0; j < 3; ++j) EXPECT_EQ(uint8_t(bytes[24 + 4 + 24 + 4 + 14 * j + 12]), cases[j].index) << j;
}

// The second vertex has the bytes 14, 3 and 255. With origin (10, 0, 0) and scale (0.5, 1, 1) they
// decode to (2, 3, 255). The start entry goes through the same formula, so its byte 0 becomes (0 -
// 10) x 0.5 = -5.
TEST_F(BinaryModel, PackedVersionsDecodeFromOriginAndScale) {
  Bytes b = DddHeader(1.5, 1, 2, 2);
  b.U32(0xFFFFFFFF).U32(0x0000FF);
  b.F32(0.25f).F32(0.75f).F32(1.0f).F32(-2.0f);
  // The frame's header is its vertex count, then the three origin values, then the three scale
  // values.
  b.I32(2).F32(10).F32(0).F32(0).F32(0.5f).F32(1).F32(1);
  b.U8(0).U8(0).U8(0).U8(0).U8(0);  // the list start
  b.U8(14).U8(3).U8(255).U8(5).U8(1);
  std::string name = MemoryFile(b.data);
  MeshObjectX mesh;
  ASSERT_TRUE(LoadDddMesh(mesh, name.c_str()));
  ASSERT_EQ(mesh.frames.count, 1);
  ASSERT_EQ(mesh.frames[0].stream.count, 2);
  const MeshVertex& start = mesh.frames[0].stream[0];
  const MeshVertex& e = mesh.frames[0].stream[1];
  EXPECT_EQ(start.colour, kStartList);
  EXPECT_TRUE(SameVec(start.position, Vec3{-5, 0, 0}));
  EXPECT_TRUE(SameVec(e.position, Vec3{2, 3, 255}));
  EXPECT_TRUE(SameVec(e.normal, Vec3{0, 0, 1}));
  EXPECT_TRUE(SameVec(e.tangent, kVertexNormals[0]));
  EXPECT_TRUE(SameVec(e.bitangent, kVertexNormals[0]));
  EXPECT_EQ(e.u, 1.0f);
  EXPECT_EQ(e.v, 2.0f);  // stored negated in packed files
  EXPECT_EQ(e.colour, 0xFF);
  EXPECT_EQ(e.red, 1.0f);
  EXPECT_EQ(e.paletteIndex, 1);
  EXPECT_EQ(mesh.normalsDone, 1);
}

// Both ends of the range are accepted. 2.0000001 is refused although the message, rounded to two
// decimals, shows it as 2.00.
TEST_F(BinaryModel, VersionsOutsideTheRangeAreRefused) {
  struct Case {
    double version;
    const char* message;  // null when accepted
  } cases[] = {
      {2.0, nullptr},
      {1.02, nullptr},
      {1.5, nullptr},
      {2.0000001, "Wrong .ddd version: 2.00. Can use 1.02-2.00\n"},
      {1.01, "Wrong .ddd version: 1.01. Can use 1.02-2.00\n"},
      {3.0, "Wrong .ddd version: 3.00. Can use 1.02-2.00\n"},
      {-1.0, "Wrong .ddd version: -1.00. Can use 1.02-2.00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // All counts are zero, so the version alone decides; a model with no frames at all is
    // accepted.
    Bytes b = DddHeader(c.version, 0, 0, 0);
    if (!c.message) {
      MeshObjectX mesh;
      EXPECT_TRUE(LoadDddMesh(mesh, MemoryFile(b.data).c_str()));
    } else {
      ExpectRefused(b.data, (std::string(c.message) + "# read error\n").c_str());
    }
  }
  // NaN passes two separate comparisons; the one test refuses it.
  std::string name = Path("bad.ddd");
  WriteFile("bad.ddd", DddHeader(NAN, 0, 0, 0).data);
  MeshObjectX mesh;
  EXPECT_FALSE(LoadDddMesh(mesh, name.c_str()));
  // How NaN is printed depends on the C library, so only the start of the message is looked for.
  EXPECT_NE(LogSinceStart().find("Wrong .ddd version: "), std::string::npos);
}

TEST_F(BinaryModel, HostileFilesFailCleanly) {
  // Writes two colours, at most two texture pairs and one frame of two vertices, whatever the
  // counts in the header say. A wrong count therefore promises something the bytes do not hold.
  auto valid = [](int32_t frames, int32_t palette, int32_t uvs, int32_t vertices, uint8_t normal, uint8_t index) {
    Bytes b = DddHeader(2.0, frames, palette, uvs);
    for (int i = 0; i < 2; ++i) b.U32(0xFFFFFFFE - i);
    for (int i = 0; i < (uvs >= 0 && uvs < 2 ? uvs : 2); ++i) b.F32(0).F32(0);
    b.I32(vertices);
    for (int i = 0; i < 2; ++i) b.F32(1).F32(2).F32(3).U8(normal).U8(index);
    return b.data;
  };
  MeshObjectX ok;
  // The plain file must load first, with the highest indices allowed, 161 and 1. That shows that
  // each case below fails because of the value it changes.
  ASSERT_TRUE(LoadDddMesh(ok, MemoryFile(valid(1, 2, 2, 2, 161, 1)).c_str()));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"frame count past the end", valid(2, 2, 2, 2, 0, 0)},
      {"huge frame count", valid(INT32_MAX, 2, 2, 2, 0, 0)},
      {"negative frame count", valid(-1, 2, 2, 2, 0, 0)},
      {"negative palette count", valid(1, -2, 2, 2, 0, 0)},
      {"huge palette count", valid(1, INT32_MAX, 2, 2, 0, 0)},
      {"huge uv count", valid(1, 2, INT32_MAX, 2, 0, 0)},
      {"negative vertex count", valid(1, 2, 2, -5, 0, 0)},
      {"more vertices than uv pairs", valid(1, 2, 1, 2, 0, 0)},
      {"normal index 162", valid(1, 2, 2, 2, 162, 0)},
      {"palette index at the palette count", valid(1, 2, 2, 2, 0, 2)},
      {"header cut after the version", DddHeader(2.0, 1, 2, 2).data.substr(0, 14)},
      {"random bytes", "\x01\x7F\x00\xAB\xCD\xEF\x12\x34\x56\x78\x9A"},
      {"two bytes", "DD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(c.bytes, "# read error\n");
  }
  // Every cut of a valid file fails.
  std::string whole = valid(1, 2, 2, 2, 3, 1);
  // Cuts shorter than four bytes have no full magic number and go to the text reader, which must
  // refuse them too. The full length is left out, since that file is valid.
  for (size_t n = 0; n < whole.size(); ++n) {
    MeshObjectX mesh;
    EXPECT_FALSE(LoadDddMesh(mesh, MemoryFile(whole.substr(0, n)).c_str())) << n;
    EXPECT_EQ(mesh.frames.count, 0) << n;
  }
}

TEST_F(BinaryModel, ModelsAskingForTooMuchStorageAreRefused) {
  // Each one-vertex frame takes a 512-entry stream: 18 bytes of file ask for 47 kB.
  const int32_t frames = 8000;
  Bytes b = DddHeader(2.0, frames, 1, 1);
  b.U32(0xFFFFFF).F32(0).F32(0);
  // Each frame really has its 18 bytes, so the tests against the bytes left pass and the storage
  // limit is what refuses the file. That is why the log says malloc error and not read error.
  for (int32_t f = 0; f < frames; ++f) b.I32(1).F32(0).F32(0).F32(0).U8(0).U8(0);
  ExpectRefused(b.data, "# malloc error\n");
}

// A text model with all counts zero is accepted without a log line. The two names after it fail
// when the file is opened, before there is anything to refuse.
TEST_F(BinaryModel, FilesWithoutTheMagicNumberGoToTheTextReader) {
  MeshObjectX mesh;
  EXPECT_TRUE(LoadDddMesh(mesh, MemoryFile("DDDA 1.1 0 0 0").c_str()));
  EXPECT_EQ(LogSinceStart(), "");
  EXPECT_FALSE(LoadDddMesh(mesh, Path("missing.ddd").c_str()));
  EXPECT_FALSE(LoadDddMesh(mesh, ""));
  EXPECT_EQ(LogSinceStart(), "");  // nothing could be opened: nothing is logged
}

TEST_F(BinaryModel, RandomCorruptionNeverBreaksTheReader) {
  MeshObjectX& mesh = Built();
  std::string name = Path("model.ddd");
  ASSERT_TRUE(SaveDddMesh(mesh, name.c_str()));
  std::string bytes = ReadFile(name);
  // The fixed seed makes every run damage the same bytes, so a failure can be repeated.
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    std::string damaged = bytes;
    for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] = char(rng());
    MeshObjectX loaded;
    // Damage may hit a position or a colour and leave a file that still loads, so being refused is
    // not required. What does load must keep its palette indices in range and get through the
    // triangle and bounds steps.
    if (!LoadDddMesh(loaded, MemoryFile(damaged).c_str())) continue;
    for (int32_t f = 0; f < loaded.frames.count; ++f)
      for (int32_t j = 0; j < loaded.frames[f].stream.count; ++j)
        ASSERT_LT(loaded.frames[f].stream[j].paletteIndex, loaded.palette.count);
    loaded.BuildTriangles();
    loaded.ComputeBounds();
  }
}

// The fuzz seeds come from the Python fixture writer: each one reads, with the values the
// writer put there.
TEST_F(BinaryModel, FixtureWriterSeedsRead) {
  // The folder is found from this source file's own path, so the test needs the source tree at the
  // place where it was compiled.
  std::string here = __FILE__;
  std::string corpus = here.substr(0, here.rfind('/')) + "/../fuzz/corpus/";
  struct Case {
    const char* file;
    int32_t frames, entries, palette;
  } cases[] = {
      {"ddd_binary_reader/strip_two_frames.ddd", 2, 5, 3},  {"ddd_binary_reader/fan_list.ddd", 1, 9, 4},
      {"ddd_binary_reader/packed_1_5.ddd", 1, 4, 2},        {"ddd_text_reader/red_triangle.txt", 1, 4, 2},
      {"ddd_text_reader/quad_two_frames.txt", 2, 5, 2},     {"ddd_text_reader/two_faces.txt", 1, 9, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MeshObjectX mesh;
    ASSERT_TRUE(LoadDddMesh(mesh, (corpus + c.file).c_str()));
    ASSERT_EQ(mesh.frames.count, c.frames);
    // The last frame is measured, so that a model with two frames shows its second one was filled.
    EXPECT_EQ(mesh.frames[c.frames - 1].stream.count, c.entries);
    EXPECT_EQ(mesh.palette.count, c.palette);
  }
  MeshObjectX packed;
  ASSERT_TRUE(LoadDddMesh(packed, (corpus + "ddd_binary_reader/packed_1_5.ddd").c_str()));
  // These are the same packed numbers as in the test built by hand: byte 14 decodes to 2, and the
  // stored v of -2 comes back as 2.
  EXPECT_TRUE(SameVec(packed.frames[0].stream[1].position, Vec3{2, 3, 255}));
  EXPECT_EQ(packed.frames[0].stream[1].v, 2.0f);
  MeshObjectX quad;
  ASSERT_TRUE(LoadDddMesh(quad, (corpus + "ddd_text_reader/quad_two_frames.txt").c_str()));
  EXPECT_EQ(quad.frames[1].stream[1].position.z, 1.0f);  // the second frame moved up
  // Red is in the low byte, green in the next and blue in the third. The shifts bind tighter than
  // the |, so no brackets are needed.
  EXPECT_EQ(quad.frames[0].stream[1].colour, 200 | 100 << 8 | 50 << 16);
  // A text model leaves its normals still to be computed, whereas a binary one is marked as having
  // them.
  EXPECT_EQ(quad.normalsDone, 0);
}
