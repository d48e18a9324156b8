// The shader slots alone, against the recording GL (which compiles and links whatever it is
// given): no window, no renderer.
#include "render3d/shaders.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>
#include <vector>

#include "frame/recording_gl.h"
#include "render3d/mesh_testsupport.h"

namespace {

// Global because the callback is a plain function pointer and can't capture a fixture; SetUp
// empties it so no test sees another's messages.
std::vector<std::string> Messages;
void Collect(const char* text) { Messages.push_back(text); }

class ShadersGl : public MeshFileTest {
 protected:
  void SetUp() override {
    MeshFileTest::SetUp();
    InstallRecordingGl();
    Messages.clear();
    WriteFile("a.frag", "void main() { gl_FragColor = vec4(1.0); }\n");
    WriteFile("a.vert", "void main() { gl_Position = ftransform(); }\n");
  }
  void TearDown() override {
    RemoveRecordingGl();
    MeshFileTest::TearDown();
  }
  static int Count(const std::string& name) {
    int n = 0;
    for (const RecordedGlCall& c : RecordedGlCalls()) n += c.name == name;
    return n;
  }
  // GoogleTest makes a new fixture for each test, so every test starts with empty slots and no
  // current one.
  Shaders shaders;
};

// A stage without a readable file leaves the result alone, so the other stage decides it. With
// "missing.vert" and "a.frag" the result is still false after the first stage, the fragment stage
// makes it true, and one shader is linked.
TEST_F(ShadersGl, AStageWhoseFileIsMissingOrUnnamedIsLeftOut) {
  const struct {
    const char* vertex;
    const char* fragment;
    int shaders;  // shader objects made and attached to the program
  } cases[] = {{"a.vert", "a.frag", 2}, {"", "a.frag", 1}, {"missing.vert", "a.frag", 1}, {"a.vert", "", 1}};
  for (const auto& c : cases) {
    ClearRecordedGlCalls();
    const std::string v = c.vertex[0] ? Path(c.vertex) : "", f = c.fragment[0] ? Path(c.fragment) : "";
    EXPECT_TRUE(shaders.LoadShader(3, v.c_str(), f.c_str(), Collect)) << c.vertex << " " << c.fragment;
    EXPECT_EQ(Count("glCreateShaderObjectARB"), c.shaders) << c.vertex << " " << c.fragment;
    EXPECT_EQ(Count("glAttachObjectARB"), c.shaders) << c.vertex << " " << c.fragment;
    EXPECT_EQ(Count("glLinkProgramARB"), 1) << c.vertex << " " << c.fragment;
    EXPECT_NE(shaders.Shader(3).program, 0u);
  }
  // A file that can't be read is passed over silently, even though a callback was given.
  EXPECT_TRUE(Messages.empty());
}

TEST_F(ShadersGl, NoStageGivesFalseAndEmptiesTheSlot) {
  ASSERT_TRUE(shaders.LoadShader(5, Path("a.vert").c_str(), Path("a.frag").c_str(), Collect));
  ClearRecordedGlCalls();
  // One name is empty and the other null, and both count as no stage. The slot is emptied before
  // any compiling, so the old objects go although nothing replaces them, and the result stays
  // false, which skips the link.
  EXPECT_FALSE(shaders.LoadShader(5, "", nullptr, Collect));
  EXPECT_EQ(Count("glDeleteObjectARB"), 3);  // the old program and both shaders
  EXPECT_EQ(shaders.Shader(5).program, 0u);
  EXPECT_EQ(shaders.Shader(5).vertexShader, 0u);
  EXPECT_EQ(shaders.Shader(5).fragmentShader, 0u);
  EXPECT_EQ(Count("glLinkProgramARB"), 0);
}

// 255 is the first number past the last slot, 254. The source files exist, so the false can come
// only from the slot number.
TEST_F(ShadersGl, SlotsPastTheTableDoNothing) {
  ClearRecordedGlCalls();
  EXPECT_FALSE(shaders.LoadShader(255, Path("a.vert").c_str(), Path("a.frag").c_str(), Collect));
  shaders.DeleteShaderSlot(255);
  EXPECT_TRUE(RecordedGlCalls().empty());
}

TEST_F(ShadersGl, UsingASlotMakesItsProgramCurrentAndAnyOtherNumberNone) {
  ASSERT_TRUE(shaders.LoadShader(2, "", Path("a.frag").c_str(), Collect));
  const double program = shaders.Shader(2).program;
  // Slot 7 is empty yet becomes current, with program 0 in use, while -1 wraps to a huge unsigned
  // number and selects none. The last case must leave no slot current for the uniform check after
  // the loop: with slot 7 current, the callback would be told of an undefined uniform.
  const struct {
    uint32_t slot;
    int32_t current;
    double program;
  } cases[] = {{2, 2, program}, {7, 7, 0}, {uint32_t(-1), -1, 0}, {255, -1, 0}};
  for (const auto& c : cases) {
    ClearRecordedGlCalls();
    shaders.UseShader(c.slot);
    EXPECT_EQ(shaders.CurrentShader(), c.current) << c.slot;
    // An ASSERT, because the next line reads the first recorded call and needs it to exist.
    ASSERT_EQ(RecordedGlNames(), std::vector<std::string>{"glUseProgramObjectARB"}) << c.slot;
    EXPECT_EQ(RecordedGlCalls()[0].args[0], c.program) << c.slot;
  }
  // No slot current: a uniform goes nowhere and nothing is said.
  ClearRecordedGlCalls();
  shaders.SetUniformFloat("level", 0.5f, Collect);
  EXPECT_TRUE(RecordedGlCalls().empty());
  EXPECT_TRUE(Messages.empty());
}

}  // namespace
