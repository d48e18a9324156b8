// The 3D commands' conversions and the object queries that need no GL, on a renderer made
// without a screen.
#include "render3d/commands_3d.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/drawing_layer.h"
#include "frame/gl_entry_points.h"
#include "system/program_objects.h"
#include "render3d/renderer3d.h"
#include "system/user_notices.h"

namespace {

// The low 32 bits are kept after cutting towards zero: 4294967295 has all 32 set and reads as -1,
// 4294967296 + 65280 loses its upper half and leaves 65280, and 1099511627781 is 2 to the 40th
// plus 5, which leaves 5. 1e300 does not fit 64 bits at all, so it gives 0 instead of some low
// bits.
TEST(Commands3D, TruncatedColours) {
  const struct {
    double in;
    int32_t out;
  } cases[] = {
      {255.9, 255},           {-1, -1},       {4294967295.0, -1}, {4294967296.0 + 65280, 65280},
      {-255.5, -255},         {NAN, 0},       {INFINITY, 0},      {-INFINITY, 0},
      {1e300, 0},             {-1e300, 0},    {1099511627781.0, 5},
      {16777215.99, 0xFFFFFF}, {0.999, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TruncatedColour(c.in), c.out) << c.in;
}

// NaN must end at 1 like the sizes that are too small, so the order of the comparisons in the
// clamp matters. Sizes inside the range pass through with their fraction, as 3.25 does.
TEST(Commands3D, DrawSizesAreClampedTo1Through512) {
  const struct {
    double in;
    float out;
  } cases[] = {{0, 1}, {0.5, 1}, {-7, 1}, {NAN, 1}, {1, 1}, {3.25, 3.25f}, {512, 512}, {1000, 512}, {INFINITY, 512}, {-INFINITY, 1}};
  for (const auto& c : cases) EXPECT_EQ(ClampedDrawSize(c.in), c.out) << c.in;
}

// The product wraps and is not clamped: 1.01 x 255 is 257.55, cut to 257, whose low byte is 1; 2
// gives 510 and so 254; -0.004 gives -1.02, cut to -1 and so 255. 0.5 gives 127.5, cut to 127 and
// not rounded up.
TEST(Commands3D, CelRampBytesKeepTheLowBits) {
  NumberArray values;
  const double v[] = {0, 0.5, 1, 1.01, 2, -0.004, NAN, 1e300, 0.999};
  const uint8_t expected[] = {0, 127, 255, 1, 254, 255, 0, 0, 254};
  NumberArrayFromList(values, 9, v);
  GrowableArray<uint8_t> bytes;
  CelRampBytes(values, bytes);
  ASSERT_EQ(bytes.count, 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(bytes[i], expected[i]) << v[i];
  // An array without elements gives an empty ramp, not the bounds end.
  NumberArray empty;
  // The output array still holds the nine bytes from above, so this also shows that the call
  // replaces what was there.
  CelRampBytes(empty, bytes);
  EXPECT_EQ(bytes.count, 0);
}

// Gives each test a new renderer and points the global at it, because the commands find their
// renderer through that pointer and not through a parameter. Tests fill the object slots directly
// and then call the command they check.
class RendererCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer = new Lumivane3D(nullptr);
    Renderer3D = renderer;
  }
  void TearDown() override {
    // The global is cleared before the renderer is deleted, so that it never points at freed
    // memory between tests.
    Renderer3D = nullptr;
    delete renderer;
    ProjectSettings.debugMode = 0;
  }
  // A mesh of n triangles in frame 0 (and m in frame 1 when m >= 0), corners numbered.
  void AddMesh(int32_t slot, int32_t n, int32_t m = -1) {
    ObjectSlot& s = renderer->Objects().Slot(slot);
    s.meshes.Append(MeshObjectX());
    // The reference is taken after the append, from the array itself, since appending can move the
    // elements.
    MeshObjectX& mesh = s.meshes[s.meshes.count - 1];
    ResizeFrames(mesh.frames, m >= 0 ? 2 : 1);
    for (int32_t f = 0; f < mesh.frames.count; ++f) {
      const int32_t count = f == 0 ? n : m;
      for (int32_t i = 0; i < count * 3; ++i) {
        MeshVertex v{};
        // Each coordinate tells where the corner belongs: x is the slot, y the mesh and corner, z
        // the frame. The mesh has already been appended, so its number counts from 1: corner 35 of
        // the first mesh has y 1035, corner 0 of the second 2000.
        v.position = {float(slot), float(s.meshes.count * 1000 + i), float(f)};
        v.normal = {0.5f, -0.25f, float(i)};
        v.u = 0.125f * float(i);
        v.v = -2.0f;
        v.colour = int32_t(0xFF0080u + uint32_t(i));
        mesh.frames[f].triangles.Append(v);
      }
    }
    s.loaded = 1;
  }
  Lumivane3D* renderer = nullptr;
};

// A model that does not load leaves its slot empty and is named to the user once, with the
// reason; a slot number outside the table or an empty name is the program's own doing.
TEST_F(RendererCommands, ModelsThatDoNotLoadAreNamedToTheUser) {
  char folder[] = "/tmp/commands3d_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string broken = std::string(folder) + "/broken.ddd", missing = std::string(folder) + "/none.ddd";
  std::ofstream(broken) << "DD";
  const struct {
    std::string name;
    int32_t slot;
    std::string told;
  } cases[] = {
      {broken, 2, UserFailureLine("3D object: cannot load " + broken + ": not a model or object set that can be read")},
      {missing, 2, UserFailureLine("3D object: cannot load " + missing + ": missing or unreadable")},
      {broken, 5000, ""},
      {"", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " in " + std::to_string(c.slot));
    // Failures already told are remembered across loads, so the memory is wiped before each case.
    // The two loads that follow must then give one line together, not two.
    ForgetReportedFailures();
    testing::internal::CaptureStderr();
    Cmd3DLoadObject(EngineString(c.name.c_str()), c.slot);
    Cmd3DLoadObject(EngineString(c.name.c_str()), c.slot);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.told.empty() ? "" : c.told + "\n");
    // Slot 2 is looked at even for the case that names slot 5000, which shows that a bad slot
    // number does not end up in another slot.
    EXPECT_EQ(renderer->Objects().Slot(2).loaded, 0);
  }
  std::remove(broken.c_str());
  rmdir(folder);
}

TEST_F(RendererCommands, FreshRendererState) {
  EXPECT_EQ(renderer->Objects().Slots().count, 4096);
  EXPECT_EQ(renderer->ShaderSlots().CurrentShader(), -1);
  EXPECT_EQ(renderer->Lighting().ShadowPass(), 0);
  EXPECT_EQ(renderer->Lighting().LightsMask(), 0);
  EXPECT_EQ(renderer->Objects().AutoNormals(), 2);
  EXPECT_EQ(renderer->Objects().BuildFrame(), 0);
  EXPECT_EQ(renderer->Transforms().CurrentLevel(), 0);
  for (int32_t i = 0; i < kShaderSlotCount; ++i) {
    const ShaderSlot& s = renderer->ShaderSlots().Shader(i);
    EXPECT_EQ(s.program | s.vertexShader | s.fragmentShader, 0u);
  }
  for (int i = 0; i < 16; ++i) {
    // In a 4 x 4 matrix stored as 16 numbers, the indices divisible by 5 (0, 5, 10, 15) are the
    // diagonal, so both matrices must start as the identity.
    EXPECT_EQ(renderer->Viewer().Projection()[i], i % 5 == 0 ? 1.0f : 0.0f);
    EXPECT_EQ(renderer->Viewer().View()[i], i % 5 == 0 ? 1.0f : 0.0f);
  }
  EXPECT_EQ(renderer->Transforms().Level(0).composedValid, 1);
}

// The setting is the remainder of a division by 3, and in C++ that takes the sign of the number
// divided: -5 gives -2, not 1. INT_MIN is -(3 x 715827882 + 2), so it gives -2.
TEST_F(RendererCommands, AutoNormalsKeepTheSignOfTheRemainder) {
  const struct {
    int32_t in, out;
  } cases[] = {{5, 2}, {3, 0}, {1, 1}, {-1, -1}, {-5, -2}, {INT_MIN, -2}, {INT_MAX, 1}};
  for (const auto& c : cases) {
    Cmd3DSetAutoNormals(c.in);
    EXPECT_EQ(renderer->Objects().AutoNormals(), c.out) << c.in;
  }
}

TEST_F(RendererCommands, FindFreeObjectTakesTheLowestUnloadedSlot) {
  EXPECT_EQ(Cmd3DFindFreeObject(), 0);
  renderer->Objects().Slot(0).loaded = 1;
  renderer->Objects().Slot(1).loaded = 1;
  EXPECT_EQ(Cmd3DFindFreeObject(), 2);
  // With the whole table taken the answer is -1; freeing only the last slot then shows that the
  // search reaches index 4095.
  for (int32_t i = 0; i < 4096; ++i) renderer->Objects().Slot(i).loaded = 1;
  EXPECT_EQ(Cmd3DFindFreeObject(), -1);
  renderer->Objects().Slot(4095).loaded = 0;
  EXPECT_EQ(Cmd3DFindFreeObject(), 4095);
}

// Only frame 0 counts: the second mesh has 8 triangles there and 5 in frame 1, so the sum is 12 +
// 8 = 20 and not 25. Slots outside the table and empty slots give 0.
TEST_F(RendererCommands, TriangleCountsSumFrameZeroOfEveryMesh) {
  AddMesh(7, 12);
  EXPECT_EQ(Cmd3DObjectTriangleCount(7), 12);
  AddMesh(7, 8, 5);
  EXPECT_EQ(Cmd3DObjectTriangleCount(7), 20);
  renderer->Objects().Slot(7).meshes.Append(MeshObjectX());  // no frames: adds nothing
  EXPECT_EQ(Cmd3DObjectTriangleCount(7), 20);
  for (int32_t slot : {-1, 4096, INT_MIN, 3}) EXPECT_EQ(Cmd3DObjectTriangleCount(slot), 0) << slot;
}

// A face number runs on from one mesh to the next: with meshes of 12 and 8 triangles, face 12 is
// triangle 0 of the second mesh and face 19 is its triangle 7, while 20 is past the end.
TEST_F(RendererCommands, FacesAreNumberedAcrossTheMeshes) {
  AddMesh(9, 12);
  AddMesh(9, 8);
  NumberArray face;
  auto expectFace = [&](int32_t meshNumber, int32_t triangle) {
    ASSERT_EQ(face.dim1, 3);
    ASSERT_EQ(face.dim2, 9);
    for (int32_t k = 0; k < 3; ++k) {
      // The first index is the corner and the second the field, and fields lie stride1 apart. The
      // fields in order are position, u, v, colour and normal.
      auto at = [&](int32_t j) { return face.data[k + j * face.stride1]; };
      const int32_t i = triangle * 3 + k;
      EXPECT_EQ(at(0), 9.0);
      EXPECT_EQ(at(1), double(meshNumber * 1000 + i));
      EXPECT_EQ(at(2), 0.0);
      EXPECT_EQ(at(3), 0.125 * i);
      EXPECT_EQ(at(4), -2.0);
      EXPECT_EQ(at(5), double(0xFF0080u + uint32_t(i)));
      EXPECT_EQ(at(6), 0.5);
      EXPECT_EQ(at(7), -0.25);
      EXPECT_EQ(at(8), double(i));
    }
  };
  // A face that does not exist still gives a 3 x 9 array, but of zeros. The same array is used for
  // all calls, so values of the previous face must not survive.
  auto expectZero = [&]() {
    ASSERT_EQ(face.dim1, 3);
    ASSERT_EQ(face.dim2, 9);
    for (int32_t i = 0; i < 27; ++i) EXPECT_EQ(face.data[i], 0.0);
  };
  Cmd3DGetObjectFace(9, 0, 11, face);
  expectFace(1, 11);
  Cmd3DGetObjectFace(9, 0, 12, face);
  expectFace(2, 0);
  Cmd3DGetObjectFace(9, 0, 19, face);
  expectFace(2, 7);
  Cmd3DGetObjectFace(9, 0, 20, face);
  expectZero();
  Cmd3DGetObjectFace(9, 0, -1, face);
  expectZero();
  Cmd3DGetObjectFace(9, 1, 0, face);  // no mesh has frame 1
  expectZero();
  Cmd3DGetObjectFace(4096, 0, 0, face);
  expectZero();
  // A slot of one mesh of 12: face 11 is there, face 12 is not.
  AddMesh(10, 12);
  Cmd3DGetObjectFace(10, 0, 11, face);
  EXPECT_EQ(face.data[0 + 0 * face.stride1], 10.0);
  Cmd3DGetObjectFace(10, 0, 12, face);
  expectZero();
}

// The callback is a plain function that can carry no state, so the texts it gets are kept here. A
// test that counts them has to clear the list first.
std::vector<std::string> Messages;
void Collect(const char* text) { Messages.emplace_back(text); }

TEST_F(RendererCommands, WithoutShaderSupportTheMessageComesOnce) {
  ASSERT_FALSE(ShaderEntries());  // no context here
  Messages.clear();
  // The flag is global and is used up by the first message, so it is set here to make the result
  // independent of tests that ran before.
  ShaderSupportMessageDue = 1;
  EXPECT_FALSE(renderer->ShaderSlots().LoadShader(0, "a.vert", "a.frag", Collect));
  EXPECT_FALSE(renderer->ShaderSlots().LoadShader(1, "a.vert", "a.frag", Collect));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], "No OpenGL 2.0 Shader Support");
  // Slot 255 fails before the support test.
  ShaderSupportMessageDue = 1;
  EXPECT_FALSE(renderer->ShaderSlots().LoadShader(255, "a.vert", "a.frag", Collect));
  EXPECT_EQ(Messages.size(), 1u);
  // The rest do nothing.
  renderer->ShaderSlots().UseShader(7);
  EXPECT_EQ(renderer->ShaderSlots().CurrentShader(), -1);
  renderer->ShaderSlots().SetUniformFloat("x", 1, Collect);
  EXPECT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Cmd3DLoadShader(0, EngineString("a.vert"), EngineString("")), 0);
}

// A file that cannot be opened reads as an empty string.
std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The variable naming the output file is set before the fork so that the child inherits it. The
// debug mode is changed only in the child's copy of memory. Each message sent in debug mode
// becomes "TX", the text and a line feed, and "quiet", sent with the mode off, must leave nothing.
TEST(ShaderMessages, GoToTheDebuggerOnlyInDebugMode) {
  char path[] = "/tmp/brindle-shader-debug-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("BRINDLE_DEBUG_OUTPUT", path, 1);
  // A child traced by its parent counts as under a debugger.
  pid_t child = fork();
  if (child == 0) {
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    // The stop lets the parent wait until tracing is in force. The parent's first wait returns at
    // this stop, the continue lets the child run on, and the second wait collects its exit.
    raise(SIGSTOP);
    ProjectSettings.debugMode = 0;
    ShaderMessageToDebug("quiet");
    ProjectSettings.debugMode = 1;
    ShaderMessageToDebug("undefined uniform:");
    ShaderMessageToDebug("level");
    _exit(0);  // LeakSanitizer cannot run in a traced process
  }
  int status = 0;
  waitpid(child, &status, 0);
  ptrace(PTRACE_CONT, child, nullptr, nullptr);
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(ReadWhole(path), "TXundefined uniform:\nTXlevel\n");
  unsetenv("BRINDLE_DEBUG_OUTPUT");
  unlink(path);
}

}  // namespace
