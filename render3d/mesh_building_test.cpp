#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <memory>
#include <string>

#include "render3d/mesh_building.h"
#include "render3d/mesh_testsupport.h"
#include "render3d/object_slots.h"
#include "system/user_notices.h"

namespace {

// Letters are vertices at x = 1 for 'A', 2 for 'B', ...; '|', '~' and '*' open a list, a
// strip and a fan.
void Feed(ObjectSlots& r, const std::string& ops, uint32_t colour = 0xFFFFFF) {
  for (char c : ops) {
    if (c == '|')
      r.StartPrimitive(0);
    else if (c == '~')
      r.StartPrimitive(1);
    else if (c == '*')
      r.StartPrimitive(2);
    else if (c >= 'a' && c <= 'e')
      r.AddVertex(float(c - 'a' + 1), 1.0f, 0.0f, 0.0f, 0.0f, colour);
    else
      r.AddVertex(float(c - 'A' + 1), float((c - 'A' + 1) * (c - 'A' + 1)), 0.0f, 0.25f, 0.5f, colour);
  }
}

// The triangles of a frame as letters, "ABC CBD".
std::string Triangles(const MeshFrame& frame) {
  std::string s;
  for (int32_t i = 0; i < frame.triangles.count; ++i) {
    if (i > 0 && i % 3 == 0) s += ' ';
    s += char('A' + int(frame.triangles[i].position.x) - 1);
  }
  return s;
}

// The engine log goes to the fixture's scratch folder.
class Building : public MeshFileTest {
 protected:
  void SetUp() override {
    MeshFileTest::SetUp();
    BuildSlot = -1;
    r = std::make_unique<ObjectSlots>(context);
    r->SetAutoNormals(0);
  }
  void TearDown() override {
    BuildSlot = -1;
    r.reset();
    MeshFileTest::TearDown();
  }
  RendererContext context;
  std::unique_ptr<ObjectSlots> r;
};

}  // namespace

TEST_F(Building, PrimitiveKindsGiveTheirTriangles) {
  struct Case {
    int type;
    const char* ops;
    bool loaded;
    const char* triangles;
  } cases[] = {
      {1, "ABCD", true, "ABC CBD"},
      {1, "ABCDE", true, "ABC CBD CDE"},
      {0, "ABCDEF", true, "ABC DEF"},
      {0, "ABCDEFG", true, "ABC DEF"},  // the seventh vertex is left over
      {2, "ABCDE", true, "ABC ACD ADE"},
      {1, "|ABC", true, "ABC"},
      {1, "ABCD~EFGH", true, "ABC CBD EFG GFH"},  // parity restarts at the next strip
      {1, "ABC|DEFG", true, "ABC DEF"},
      {2, "ABCD~EFG|H", true, "ABC ACD EFG"},
      {0, "AB", true, ""},
      {1, "|", false, ""},
      {1, "", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ops);
    r->StartObject(5, c.type);
    Feed(*r, c.ops);
    r->FinishObject();
    EXPECT_EQ(BuildSlot, -1);
    EXPECT_EQ(r->Slot(5).loaded, c.loaded ? 1 : 0);
    if (!c.loaded) {
      EXPECT_EQ(r->Slot(5).meshes[0].frames.count, 0);
      continue;
    }
    const MeshObjectX& mesh = r->Slot(5).meshes[0];
    EXPECT_EQ(Triangles(mesh.frames[0]), c.triangles);
    EXPECT_EQ(mesh.renderVertices.count, mesh.frames[0].triangles.count);
    EXPECT_EQ(mesh.frames[0].triangles.growBy, 8);
  }
}

TEST_F(Building, EveryVertexPrintsFrameAndEntryCount) {
  testing::internal::CaptureStdout();
  r->StartObject(5, 1);
  Feed(*r, "ABCD");
  r->SelectBuildFrame(1);
  Feed(*r, "ab");
  r->FinishObject();
  r->AddVertex(1, 2, 3, 0, 0, 0);  // no build: ignored, nothing printed
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 2\n0 3\n0 4\n0 5\n1 2\n1 3\n");
  const MeshFrame& f0 = r->Slot(5).meshes[0].frames[0];
  ASSERT_EQ(f0.stream.count, 5);
  EXPECT_EQ(f0.stream[0].colour, kStartStrip);
  EXPECT_EQ(f0.stream[0].red, 1.0f);
  EXPECT_EQ(f0.stream[0].alpha, 1.0f);
  EXPECT_EQ(f0.stream[1].v, -0.5f);  // v is stored negated
  EXPECT_EQ(f0.stream[1].u, 0.25f);
  // Frame 1 has 3 entries against frame 0's 5: not loaded.
  EXPECT_EQ(r->Slot(5).loaded, 0);
}

TEST_F(Building, FramesMustMatchFrameZero) {
  r->StartObject(7, 0);
  r->SelectBuildFrame(2);
  const MeshObjectX& mesh = r->Slot(7).meshes[0];
  ASSERT_EQ(mesh.frames.count, 3);
  EXPECT_EQ(mesh.frames[1].stream.count, 0);
  ASSERT_EQ(mesh.frames[2].stream.count, 1);
  EXPECT_EQ(mesh.frames[2].stream[0].colour, kStartList);
  Feed(*r, "ABC");
  r->SelectBuildFrame(0);
  Feed(*r, "ABC");
  r->FinishObject();
  EXPECT_EQ(r->Slot(7).loaded, 0);  // frame 1 is empty
  EXPECT_EQ(mesh.frames.count, 3);   // the frames stay as built
  EXPECT_EQ(mesh.frames[0].triangles.count, 0);

  r->StartObject(7, 0);
  Feed(*r, "ABC");
  for (int f = 1; f <= 2; ++f) {
    r->SelectBuildFrame(f);
    Feed(*r, "abc");
  }
  r->SelectBuildFrame(-1);  // ignored
  r->FinishObject();
  ASSERT_EQ(r->Slot(7).loaded, 1);
  ASSERT_EQ(mesh.frames.count, 3);
  for (int f = 1; f <= 2; ++f) {
    ASSERT_EQ(mesh.frames[f].triangles.count, 3);
    EXPECT_EQ(mesh.frames[f].triangles[2].position.x, 3.0f);
    EXPECT_EQ(mesh.frames[f].triangles[2].position.y, 1.0f);
  }
}

TEST_F(Building, NormalsFollowTheRendererSetting) {
  for (int mode = 0; mode <= 2; ++mode) {
    r->SetAutoNormals(mode);
    r->StartObject(1, 0);
    r->AddVertex(0, 0, 0, 0, 0, 0xFF);
    r->AddVertex(0, 1, 0, 0, 0, 0xFF);
    r->AddVertex(1, 0, 0, 0, 0, 0xFF);
    r->FinishObject();
    const MeshVertex& corner = r->Slot(1).meshes[0].frames[0].triangles[0];
    // (C - B) x (B - A) = (1,-1,0) x (0,1,0) = (0,0,1)
    EXPECT_EQ(corner.normal.z, mode == 0 ? 0.0f : 1.0f) << mode;
    EXPECT_EQ(r->Slot(1).meshes[0].normalsDone, mode == 0 ? 0 : 1);
  }
}

TEST_F(Building, VertexColoursAreNoticed) {
  struct Case {
    uint32_t colour;
    int expected;
  } cases[] = {{0xFFFFFF, 0}, {0x0000FF, 1}, {0, 1}, {0xFFFFFFFC, 0}, {0xFFFFFFFB, 1}};
  for (const Case& c : cases) {
    r->StartObject(2, 2);
    Feed(*r, "ABC", c.colour);
    r->FinishObject();
    EXPECT_EQ(r->Slot(2).meshes[0].hasVertexColours, c.expected) << std::hex << c.colour;
  }
}

TEST_F(Building, OnlyTheThreeStartCodesOpenPrimitives) {
  // -4 is a vertex colour, and palette indices that wrap past 256 colours open nothing.
  r->StartObject(3, 0);
  for (int i = 0; i < 300; ++i)
    r->AddVertex(float(i), float(i % 3), 0, 0, 0, uint32_t(i == 7 ? 0xFFFFFFFC : i));
  r->FinishObject();
  const MeshObjectX& mesh = r->Slot(3).meshes[0];
  ASSERT_EQ(r->Slot(3).loaded, 1);
  EXPECT_EQ(mesh.frames[0].triangles.count, 300);
  EXPECT_EQ(mesh.palette.count, 301);
  EXPECT_EQ(mesh.frames[0].stream[0].paletteIndex, 0);    // the list start
  EXPECT_EQ(mesh.frames[0].stream[256].paletteIndex, 0);  // colour 255, the 257th
  EXPECT_EQ(mesh.frames[0].stream[300].paletteIndex, 300 % 256);
}

TEST_F(Building, BuildsMoveAndRefuseWhatIsNotThere) {
  r->StartObject(4096, 0);
  EXPECT_EQ(BuildSlot, -1);
  r->StartObject(-1, 0);
  EXPECT_EQ(BuildSlot, -1);

  r->StartObject(10, 0);
  Feed(*r, "AB");
  r->StartObject(11, 0);  // the first slot keeps its half-built mesh
  EXPECT_EQ(BuildSlot, 11);
  EXPECT_EQ(r->Slot(10).loaded, 0);
  EXPECT_EQ(r->Slot(10).meshes[0].frames[0].stream.count, 3);

  // The slot being built emptied under the build: nothing is appended anywhere.
  r->Slot(11).Clear(true);
  testing::internal::CaptureStdout();
  Feed(*r, "ABC");
  r->SelectBuildFrame(3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  r->FinishObject();
  EXPECT_EQ(BuildSlot, -1);
  EXPECT_EQ(r->Slot(11).loaded, 0);
}

TEST_F(Building, ANewBuildReusesTheSlotStorage) {
  r->StartObject(6, 0);
  Feed(*r, "ABCDEF");
  r->SelectBuildFrame(1);
  Feed(*r, "ABCDEF");
  r->FinishObject();
  ASSERT_EQ(r->Slot(6).loaded, 1);
  const MeshVertex* before = r->Slot(6).meshes[0].frames[0].stream.data;
  const int32_t frameCapacity = r->Slot(6).meshes[0].frames.capacity;
  r->StartObject(6, 1);
  const MeshObjectX& mesh = r->Slot(6).meshes[0];
  EXPECT_EQ(r->Slot(6).loaded, 0);
  EXPECT_EQ(mesh.frames.count, 1);
  EXPECT_EQ(mesh.frames.capacity, frameCapacity);
  EXPECT_EQ(mesh.frames[0].stream.data, before);
  EXPECT_EQ(mesh.frames[0].stream.count, 1);
  EXPECT_EQ(mesh.palette.count, 0);
  EXPECT_EQ(mesh.normalsDone, 0);
}

// An object that ends with vertices but without a triangle draws nothing: the program is
// told why on standard error, once, and the log has it every time. One without a vertex
// empties its slot on purpose.
TEST_F(Building, AnObjectWithoutTrianglesIsToldOnce) {
  const std::string opened = "vertices of colour -1, -2 or -3 open a list, strip or fan instead (white is 0xFFFFFF)";
  const std::string short_ = "no list, strip or fan of it has 3 vertices";
  struct Case {
    int32_t slot;
    int type;
    const char* ops;
    uint32_t colour;
    std::string why;  // empty: nothing told
  } cases[] = {
      {20, 1, "ABCD", 0xFFFFFFFF, opened},  // -1 given as white
      {21, 2, "ABCDE", 0xFFFFFFFE, opened},
      {22, 0, "AB", 0xFFFFFF, short_},
      {23, 1, "A", 0xFFFFFF, short_},  // too few entries: the slot is emptied
      {24, 1, "AB~CD|EF", 0xFF, short_},
      {25, 1, "ABCD", 0xFFFFFF, ""},
      {26, 1, "ABCD", 0xFFFFFFFC, ""},  // -4 is a colour like any other
      {27, 1, "", 0xFFFFFF, ""},
      {28, 1, "~|*", 0xFFFFFF, ""},
  };
  ForgetReportedFailures();
  std::string expected;
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    for (int round = 0; round < 2; ++round) {
      r->StartObject(c.slot, c.type);
      Feed(*r, c.ops, c.colour);
      r->FinishObject();
    }
    if (!c.why.empty())
      expected += UserFailureLine("3D object " + std::to_string(c.slot) +
                                  " was built without a triangle and draws nothing: " + c.why) +
                  "\n";
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  const std::string log = LogSinceStart();
  for (const Case& c : cases) {
    const std::string line = "3D object " + std::to_string(c.slot) + " was built without a triangle";
    size_t n = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    EXPECT_EQ(n, c.why.empty() ? 0u : 2u) << c.slot;
  }
}

// The frame-length text goes to the debugger channel, which speaks only while traced.
TEST_F(Building, UnequalFramesAreReportedToTheDebugger) {
  char path[] = "/tmp/brindle-mesh-debug-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  pid_t child = fork();
  if (child == 0) {
    setenv("BRINDLE_DEBUG_OUTPUT", path, 1);
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
    fclose(stdout);  // the vertex lines are not wanted here
    r->StartObject(5, 0);
    Feed(*r, "ABC");
    r->SelectBuildFrame(1);
    Feed(*r, "A");
    r->FinishObject();
    _exit(r->Slot(5).loaded == 0 ? 0 : 1);  // LeakSanitizer cannot run in a traced process
  }
  int status = 0;
  waitpid(child, &status, 0);
  ptrace(PTRACE_CONT, child, nullptr, nullptr);
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "TXFrame 1 has 2 nodes, but must have (like frame 0) 4 nodes\n");
  unlink(path);
}

namespace {

// The engine log goes to the fixture's scratch folder.
class BuildingFrames : public MeshFileTest {
 protected:
  void SetUp() override {
    MeshFileTest::SetUp();
    BuildSlot = -1;
    r = std::make_unique<ObjectSlots>(context);
  }
  void TearDown() override {
    BuildSlot = -1;
    r.reset();
    MeshFileTest::TearDown();
  }
  RendererContext context;
  std::unique_ptr<ObjectSlots> r;
};

}  // namespace

TEST_F(BuildingFrames, FramesBeyondTheCapAreRefusedWithALogLine) {
  testing::internal::CaptureStdout();
  r->StartObject(3, 0);
  Feed(*r, "ABC");
  r->SelectBuildFrame(65535);  // the last frame there may be
  Feed(*r, "a");
  const MeshObjectX& mesh = r->Slot(3).meshes[0];
  ASSERT_EQ(mesh.frames.count, 65536);
  EXPECT_EQ(mesh.frames[65535].stream.count, 2);
  EXPECT_EQ(LogSinceStart(), "");
  for (int32_t n : {65536, 100000000, INT32_MAX - 1}) {
    r->SelectBuildFrame(n);
    EXPECT_EQ(mesh.frames.count, 65536) << n;
  }
  Feed(*r, "b");  // still appended to the frame selected last
  EXPECT_EQ(mesh.frames[65535].stream.count, 3);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(LogSinceStart(),
            "3D object frame 65536 refused: at most 65536 frames\n"
            "3D object frame 100000000 refused: at most 65536 frames\n"
            "3D object frame 2147483646 refused: at most 65536 frames\n");
}
