// The image commands against files far larger as pictures than as files, on a real GL
// context: each command's readers refuse what it cannot use, or read only the part it can,
// before they allocate for it. Memory is watched in this process: an address-space limit
// around every command, and the resident high-water mark reset before it.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "frame/commands_2d.h"
#include "frame/image_files.h"
#include "tests/support/process_memory_testsupport.h"
#include "program/program.h"
#include "frame/screen_object.h"
#include "frame/tiled_images.h"
#include "runtime/engine_array.h"
#include "runtime/error_words.h"

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kAllowance = 256 * kMiB;
std::string Scratch;
std::string PreviousFolder;

class GlWindow : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/image_budget_gl_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Scratch = pattern;
    const std::string command = std::string("/usr/bin/python3 " BOMB_SCRIPT " ") + Scratch +
                                " rgb_20000.png rgb_20000x1000.png grey_progressive_20000.jpg";
    ASSERT_EQ(system(command.c_str()), 0);
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    PreviousFolder = here;
    ASSERT_EQ(chdir(Scratch.c_str()), 0);
    ScreenObject = new OpenGLLumivane();
    ASSERT_TRUE(ScreenObject->CreateGlWindow(640, 480, 0, 60, 0)) << "no GL window (run under Xvfb)";
  }
  void TearDown() override {
    delete ScreenObject;
    ScreenObject = nullptr;
    if (!PreviousFolder.empty() && chdir(PreviousFolder.c_str()) != 0) perror("chdir");
    if (!Scratch.empty() && system(("rm -rf '" + Scratch + "'").c_str()) != 0) perror("rm");
  }
};

struct Watched {
  bool outOfMemory;
  int64_t residentGrowth;  // the high-water mark of resident memory over the start
};

// Runs the command with the address space allowed to grow by allowance bytes at most.
Watched UnderAddressLimit(int64_t allowance, const std::function<void()>& command) {
  FILE* clear = fopen("/proc/self/clear_refs", "w");
  if (clear) {
    fputs("5", clear);  // the resident high-water mark starts again from here
    fclose(clear);
  }
  const int64_t resident = ProcessStatusBytes("VmRSS:");
  rlimit old;
  getrlimit(RLIMIT_AS, &old);
  rlimit limited = old;
  limited.rlim_cur = rlim_t(ProcessStatusBytes("VmSize:") + allowance);
  setrlimit(RLIMIT_AS, &limited);
  errno = 0;
  command();
  const bool outOfMemory = errno == ENOMEM;
  setrlimit(RLIMIT_AS, &old);
  return Watched{outOfMemory, ProcessStatusBytes("VmHWM:") - resident};
}

TEST(ImageBudget, EachCommandReadsOnlyWhatItCanUse) {
  const int32_t n = 40;
  // A sprite: the texture limit decides from the header, though the picture is within the
  // budget (20000 x 1000); nothing of it is decoded.
  Watched w = UnderAddressLimit(256 * kMiB + kAllowance, [&] { LoadSprite(EngineString("rgb_20000x1000.png"), n); });
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_EQ(ScreenObject->Sprites().Record(n).width, 0);
  EXPECT_FALSE(w.outOfMemory);
  EXPECT_LT(w.residentGrowth, 16 * kMiB);
  w = UnderAddressLimit(256 * kMiB + kAllowance, [&] { LoadSprite(EngineString("rgb_20000.png"), n); });
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_FALSE(w.outOfMemory);
  EXPECT_LT(w.residentGrowth, 16 * kMiB);

  // A background: the top-left eight tiles a side of a 20000 x 20000 picture.
  const int64_t tiles = int64_t(kTilesPerSide) * TiledImageTileSide();
  w = UnderAddressLimit(tiles * tiles * 4 + kAllowance, [] { LoadBackgroundImage(EngineString("rgb_20000.png")); });
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(ScreenObject->Grabs().Tiled(0).tilesAcross, kTilesPerSide);
  EXPECT_EQ(ScreenObject->Grabs().Tiled(0).tilesDown, kTilesPerSide);
  EXPECT_FALSE(w.outOfMemory);
  EXPECT_LT(w.residentGrowth, tiles * tiles * 4 + kAllowance);
  // A file of several scans would hold the whole picture's coefficients: refused.
  w = UnderAddressLimit(tiles * tiles * 4 + kAllowance,
                        [] { LoadBackgroundImage(EngineString("grey_progressive_20000.jpg")); });
  EXPECT_EQ(LastErrorCode, 3);
  EXPECT_EQ(ScreenObject->Grabs().Tiled(0).tilesAcross, 0);
  EXPECT_FALSE(w.outOfMemory);
  EXPECT_LT(w.residentGrowth, 16 * kMiB);

  // An array has no texture: the budget alone decides.
  const int64_t budget = ImagePixelBudget() * 4;
  IntArray pixels;
  int32_t width = 0, height = 0;
  bool read = true;
  w = UnderAddressLimit(2 * budget + kAllowance,
                        [&] { read = ImageFileToIntArray(EngineString("rgb_20000.png"), width, height, pixels); });
  EXPECT_FALSE(read);
  EXPECT_FALSE(w.outOfMemory);
  EXPECT_LT(w.residentGrowth, 16 * kMiB);
  w = UnderAddressLimit(2 * budget + kAllowance,
                        [&] { read = ImageFileToIntArray(EngineString("rgb_20000x1000.png"), width, height, pixels); });
  EXPECT_TRUE(read);
  EXPECT_EQ(width, 20000);
  EXPECT_EQ(height, 1000);
  EXPECT_FALSE(w.outOfMemory);
  // ...and an array wider than any texture makes no sprite, nor the image for one.
  w = UnderAddressLimit(kAllowance, [&] { read = SpriteFromIntArray(pixels, n, 20000, 1000); });
  EXPECT_FALSE(read);
  EXPECT_FALSE(w.outOfMemory);
  EXPECT_LT(w.residentGrowth, 16 * kMiB);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GlWindow);
  return RUN_ALL_TESTS();
}
