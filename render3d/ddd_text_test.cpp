/*
 * Tests the text model form through LoadDddMesh, from the text to the finished mesh streams. The
 * fixture's Load feeds the same text in from disk and from memory, so each case run through it
 * covers both sources. The cases go from one plain triangle through the header, tokens, colours
 * and short files to models that must be refused, and end with a round trip through the binary
 * form. Expected stream indices count the start entry that precedes each face's corners.
 */
#include <gtest/gtest.h>

#include <string>

#include "render3d/ddd_binary.h"
#include "render3d/ddd_text.h"
#include "render3d/mesh_testsupport.h"
#include "system/engine_log.h"

namespace {

// Fixture whose Load returns the result for the in-memory copy and leaves that mesh to the caller.
// The disk copy is compared with it by acceptance, frame count and entries per frame, not by
// vertex content.
class TextModel : public MeshFileTest {
 protected:
  // Loads from memory and from disk; both must agree on acceptance.
  bool Load(MeshObjectX& mesh, const std::string& text) {
    WriteFile("model.txt", text);
    MeshObjectX fromDisk;
    bool disk = LoadDddMesh(fromDisk, Path("model.txt").c_str());
    bool memory = LoadDddMesh(mesh, MemoryFile(text).c_str());
    EXPECT_EQ(disk, memory);
    if (disk && memory) {
      EXPECT_EQ(fromDisk.frames.count, mesh.frames.count);
      for (int32_t f = 0; f < mesh.frames.count; ++f)
        EXPECT_EQ(fromDisk.frames[f].stream.count, mesh.frames[f].stream.count);
    }
    return memory;
  }
};

// In order: version 1.1, no uv pairs, one face coloured 255 0 0 with 3 corners (vertex and uv
// index pairs 0 0, 1 0, 2 0), then one frame of 3 vertices, each a position followed by the normal
// 0 0 1.
const char* kRedTriangle = "DDDA 1.1 0 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1";

}  // namespace

TEST_F(TextModel, OneRedFaceBecomesOneFan) {
  MeshObjectX mesh;
  ASSERT_TRUE(Load(mesh, kRedTriangle));
  ASSERT_EQ(mesh.frames.count, 1);
  const GrowableArray<MeshVertex>& s = mesh.frames[0].stream;
  // One start entry and three corners, so the corners are entries 1 to 3.
  ASSERT_EQ(s.count, 4);
  EXPECT_EQ(s[0].colour, kStartFan);
  const Vec3 positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(s[k].colour, 0xFF);
    EXPECT_EQ(s[k].red, 1.0f);
    EXPECT_EQ(s[k].green, 0.0f);
    EXPECT_EQ(s[k].u + s[k].v, 0.0f);
    EXPECT_TRUE(SameVec(s[k].position, positions[k - 1]));
    EXPECT_TRUE(SameVec(s[k].normal, Vec3{0, 0, 1}));
    // Palette entry 0 is already taken by a fixed value, so the first colour of the model gets
    // index 1.
    EXPECT_EQ(s[k].paletteIndex, 1);
  }
  ASSERT_EQ(mesh.palette.count, 2);
  EXPECT_EQ(mesh.palette[0], 0xFFFFFFFDu);
  EXPECT_EQ(mesh.normalsDone, 1);
  mesh.BuildTriangles();
  // The list holds three entries per triangle, so a fan of 3 corners gives 3.
  EXPECT_EQ(mesh.frames[0].triangles.count, 3);
}

TEST_F(TextModel, WordAndVersionDecideAcceptance) {
  // The word is compared as a whole token, so a longer word or another letter case fails. The bare
  // word passes because the version and all three counts then read as 0.
  struct Case {
    std::string text;
    bool accepted;
    int normalsDone;
  } cases[] = {
      {kRedTriangle, true, 1},
      {std::string("DDDB") + (kRedTriangle + 4), false, 0},
      {std::string("dDDA") + (kRedTriangle + 4), false, 0},
      {"DDDAX 1.1 0 0 0", false, 0},
      {"DDDA 1.2 0 0 0", false, 0},
      {"DDDA 1.0 0 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0", true, 0},  // normals made when needed
      {"DDDA", true, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Restarted for each case so that the error found below belongs to this text and not to an
    // earlier one.
    RestartErrorLog();
    MeshObjectX mesh;
    EXPECT_EQ(Load(mesh, c.text), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(mesh.normalsDone, c.normalsDone);
    } else {
      EXPECT_EQ(mesh.frames.count, 0);
      EXPECT_NE(LogSinceStart().find("# read error\n"), std::string::npos);
    }
  }
  MeshObjectX mesh;
  ASSERT_TRUE(Load(mesh, "DDDA 1.0 0 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0"));
  EXPECT_TRUE(SameVec(mesh.frames[0].stream[3].position, Vec3{0, 1, 0}));
  // Version 1.0 lists positions only, so the normals are still zero right after loading.
  EXPECT_TRUE(SameVec(mesh.frames[0].stream[3].normal, Vec3{0, 0, 0}));
}

TEST_F(TextModel, TokensCommentsAndNumbers) {
  // After the '#' come 511 x's and the 2, exactly 512 characters, so the 2 is swallowed and the
  // next number is 8.
  const std::string longComment = "#" + std::string(511, 'x') + "2";  // 512 characters skipped
  // Here the 512 x's use up the skip, so the 2 is read as the v of the pair.
  const std::string overlong = "#" + std::string(512, 'x') + " 2";      // continues as text
  struct Case {
    std::string uvPart;  // the uv count and pairs
    // v is the value in the mesh, with the sign opposite to the text: 0.75 is expected as -0.75
    // and -2.5abc as 2.5.
    float u, v;
  } cases[] = {
      {"1 0.25 0.75", 0.25f, -0.75f},
      {"1 12#comment\n 3", 12, -3},
      {"1\n# a comment line\n5 # another\n6", 5, -6},
      {"1 7" + longComment + "\n8", 7, -8},
      {"1 7 " + overlong + "\n", 7, -2},
      {"1 1.5e1xyz -2.5abc", 15, 2.5f},
      {"1 abc 0x10", 0, 0},
      {"1 " + std::string(5000, '9') + " 4", 0, -4},  // a cut token does not shift the rest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uvPart.substr(0, 40));
    MeshObjectX mesh;
    // The fixed tail is one black face whose 3 corners all use vertex 0 and uv 0, then one frame
    // with the single vertex 1 2 3.
    ASSERT_TRUE(Load(mesh, "DDDA 1.0 " + c.uvPart + " 1 0 0 0 3 0 0 0 0 0 0 1 1 1 2 3"));
    ASSERT_EQ(mesh.frames.count, 1);
    const MeshVertex& e = mesh.frames[0].stream[1];
    if (c.uvPart.find(std::string(5000, '9')) != std::string::npos) {
      EXPECT_EQ(e.v, -4.0f);  // u is whatever the cut digits read as
    } else {
      EXPECT_EQ(e.u, c.u);
      EXPECT_EQ(e.v, c.v);
    }
    // The position comes last in the text, so a uv part that used one token too many or too few
    // would shift it.
    EXPECT_TRUE(SameVec(e.position, Vec3{1, 2, 3}));
  }
}

TEST_F(TextModel, FaceColoursKeepTheirLowBytes) {
  MeshObjectX mesh;
  ASSERT_TRUE(Load(mesh, "DDDA 1.0 0 2 256 0 511 3 0 0 0 0 0 0 1e12 -1 300.9 3 0 0 0 0 0 0 1 1 2 3"));
  // 256 keeps a low byte of 0 and 511 one of 255, which leaves only blue, in bits 16 to 23.
  EXPECT_EQ(mesh.frames[0].stream[1].colour, 0x00FF0000);
  EXPECT_EQ(mesh.frames[0].stream[1].blue, 1.0f);
  // 1e12 keeps its low byte through the 64-bit truncation; -1 gives 255.
  EXPECT_EQ(uint32_t(mesh.frames[0].stream[5].colour), uint32_t(1000000000000LL & 255) | 0xFF00u | (300u & 255) << 16);
}

TEST_F(TextModel, ShortFilesReadMissingNumbersAsZero) {
  MeshObjectX mesh;
  ASSERT_TRUE(Load(mesh, "DDDA 1.1 2 0.5 0.5 1 1"));  // stops after the uv list
  // The face and frame counts are missing and read as 0, so the model is accepted without frames.
  EXPECT_EQ(mesh.frames.count, 0);
  // Counts already read fill with zeros: two faces of no corners, one frame of 3 vertices.
  ASSERT_TRUE(Load(mesh, "DDDA 1.0 0 2 0 0 0 0 0 0 0 0 1 3"));
  ASSERT_EQ(mesh.frames.count, 1);
  // A face without corners still leaves its start entry, hence 2.
  EXPECT_EQ(mesh.frames[0].stream.count, 2);
}

TEST_F(TextModel, HostileModelsAreRefused) {
  // One small face makes 4 entries, but the bound charges each frame for a first allocation of
  // 512, so 6000 tiny frames exceed 256 MiB.
  std::string manyFrames = "DDDA 1.0 0 1 0 0 0 3 0 0 0 0 0 0 6000";
  for (int f = 0; f < 6000; ++f) manyFrames += " 1 0 0 0";
  // Counts are tested against the size of the text itself, so even 100000 is too many here; 1e30
  // saturates to the largest int32 and fails the same way.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"uv count past the file size", "DDDA 1.0 100000 0 0"},
      {"face count past the file size", "DDDA 1.0 0 2147483647"},
      {"corner count past the file size", "DDDA 1.0 0 1 0 0 0 1e9"},
      {"frame count past the file size", "DDDA 1.0 0 0 1e30"},
      {"vertex count past the file size", "DDDA 1.0 0 0 1 99999"},
      {"vertex index past a frame", "DDDA 1.0 0 1 0 0 0 3 0 0 1 0 3 0 1 3 0 0 0 1 1 1 2 2 2"},
      {"vertex index past a shorter frame", "DDDA 1.0 0 1 0 0 0 3 0 0 1 0 2 0 2 3 0 0 0 1 1 1 2 2 2 2 0 0 0 1 1 1"},
      {"negative vertex index", "DDDA 1.0 0 1 0 0 0 3 0 0 -1 0 2 0 1 3 0 0 0 1 1 1 2 2 2"},
      {"NaN vertex index", "DDDA 1.0 0 1 0 0 0 3 0 0 1e40 0 2 0 1 3 0 0 0 1 1 1 2 2 2"},
      {"uv index past the pairs", "DDDA 1.0 1 0 0 1 0 0 0 3 0 0 1 1 2 0 1 3 0 0 0 1 1 1 2 2 2"},
      {"negative uv index", "DDDA 1.0 1 0 0 1 0 0 0 3 0 -1 1 0 2 0 1 3 0 0 0 1 1 1 2 2 2"},
      {"frames repeating faces past the limit", manyFrames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestartErrorLog();
    MeshObjectX mesh;
    EXPECT_FALSE(Load(mesh, c.text));
    EXPECT_EQ(mesh.frames.count, 0);
    // Stricter than a search: the error must be the first thing logged for this case.
    EXPECT_EQ(LogSinceStart().substr(0, 13), "# read error\n");
  }
  // Without uv pairs the uv indices are not used, so any value is fine.
  MeshObjectX mesh;
  EXPECT_TRUE(Load(mesh, "DDDA 1.0 0 1 0 0 0 3 0 77 1 -4 2 9 1 3 0 0 0 1 1 1 2 2 2"));
}

TEST_F(TextModel, ReadThenSavedAsBinaryReadsBackTheSame) {
  MeshObjectX text;
  // Three uv pairs, a triangle and a quad that share vertices, and two frames of 4 vertices with
  // different positions and normals.
  ASSERT_TRUE(Load(text, "DDDA 1.1 3 0 0 1 0 0 1 2 10 20 30 3 0 0 1 1 2 2 40 50 60 4 0 0 1 1 2 2 3 0 "
                         "2 4 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1 1 1 0 0 0 1 "
                         "4 0 0 1 1 0 0 1 0 0 0 1 0 0 1 1 1 0 0 0 1 0 2 1 1 0 0"));
  ASSERT_EQ(text.frames.count, 2);
  std::string name = Path("saved.ddd");
  ASSERT_TRUE(SaveDddMesh(text, name.c_str()));
  MeshObjectX binary;
  ASSERT_TRUE(LoadDddMesh(binary, name.c_str()));
  ASSERT_EQ(binary.frames.count, 2);
  for (int32_t f = 0; f < 2; ++f) {
    // Must stop on a mismatch, because the loop below indexes both streams with one count.
    ASSERT_EQ(binary.frames[f].stream.count, text.frames[f].stream.count);
    for (int32_t j = 0; j < text.frames[f].stream.count; ++j) {
      const MeshVertex& a = text.frames[f].stream[j];
      const MeshVertex& b = binary.frames[f].stream[j];
      EXPECT_TRUE(SameVec(a.position, b.position));
      EXPECT_EQ(a.colour, b.colour);
      // Text uvs belong to face corners and are the same in each frame, so both frames are
      // compared with the binary mesh's frame 0.
      EXPECT_EQ(a.u, binary.frames[0].stream[j].u);
      // Other directions are not compared. The corners of frame 0 all have this normal and those
      // of frame 1 have none.
      if (SameVec(a.normal, Vec3{0, 0, 1})) {
        EXPECT_TRUE(SameVec(b.normal, Vec3{0, 0, 1})) << f << " " << j << " " << b.normal.x << " " << b.normal.y << " " << b.normal.z;
      }
    }
  }
  text.BuildTriangles();
  binary.BuildTriangles();
  EXPECT_EQ(binary.frames[1].triangles.count, text.frames[1].triangles.count);
  EXPECT_EQ(text.frames[0].triangles.count, 9);  // a triangle and a quad: 1 + 2
}
