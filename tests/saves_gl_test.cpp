// Every kind of save tells its failure the same way: the old file stays, code 3, and one
// "brindle:" line that names the file and the cause. Pictures and 3D objects need a screen
// and a renderer, so all five kinds are tried here on a real GL context.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "frame/rgba_image.h"
#include "frame/screen_grab_commands.h"
#include "frame/screen_object.h"
#include "render3d/commands_3d.h"
#include "render3d/renderer3d.h"
#include "runtime/error_words.h"
#include "system/engine_log.h"
#include "system/file_channels.h"
#include "system/file_system_commands.h"
#include "system/program_objects.h"
#include "system/user_notices.h"

namespace {

// Runs five kinds of save against three target places and checks the error code, the text on
// standard error and the bytes of the target. GlWindow goes first: it makes the scratch folder,
// the window, the renderer, and the sprite and 3D slot numbered here, which the saves then read.
// The test changes into the scratch folder, so its relative names land there and go away with
// TearDown. The table kSaves says how to save, the table of places makes a target ready, and one
// loop body checks every pair.
constexpr int32_t kSprite = 77;
constexpr int32_t kSlot = 5;
std::string Scratch;

class GlWindow : public ::testing::Environment {
 public:
  void SetUp() override {
    // An array and not a string literal, because mkdtemp writes the real name over the X's.
    char folder[] = "/tmp/brindle-saves-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    Scratch = folder;
    setenv("TMPDIR", Scratch.c_str(), 1);
    RestartErrorLog();
    ScreenObject = new OpenGLLumivane();
    ASSERT_TRUE(ScreenObject->CreateGlWindow(320, 240, 0, 60, 0)) << "no GL window (run under Xvfb)";
    Renderer3D = new Lumivane3D(ScreenObject);
    RgbaImage image;
    ASSERT_TRUE(ResizeImage(image, 8, 4));
    // The picture has 8 * 4 * 4 = 128 bytes; the cast wraps, so byte 52 holds 260 - 256 = 4.
    for (int32_t i = 0; i < 8 * 4 * 4; ++i) image.pixels[i] = uint8_t(i * 5);
    ASSERT_TRUE(ScreenObject->Sprites().SetSpriteFromImage(kSprite, image, -1, false));
    ReleaseImage(image);
    Cmd3DStartObject(kSlot);
    Cmd3DAddVertex(0, 0, 0, 0, 0, 0xFFFFFF);
    Cmd3DAddVertex(1, 0, 0, 1, 0, 0xFFFFFF);
    Cmd3DAddVertex(0, 1, 0, 0, 1, 0xFFFFFF);
    Cmd3DEndObject();
  }
  void TearDown() override {
    // The renderer was built on the screen object, so it goes first. Both globals are set to null
    // so that neither is left pointing at freed memory.
    delete Renderer3D;
    Renderer3D = nullptr;
    delete ScreenObject;
    ScreenObject = nullptr;
    std::string command = "rm -rf '" + Scratch + "'";
    if (system(command.c_str()) != 0) perror("rm");
  }
};

// Gives an empty string when the file cannot be opened, so a target that never existed compares
// equal before and after a failed save.
std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

struct Save {
  const char* what;  // as the line names it
  const char* file;
  void (*save)(const std::string& target);
};

const Save kSaves[] = {
    {"the screen picture", "screen.png", [](const std::string& t) { SaveScreenImage(EngineString(t.c_str())); }},
    {"the picture of sprite 77", "sprite.bmp",
     [](const std::string& t) { SaveSpriteImage(EngineString(t.c_str()), kSprite); }},
    {"the copy of source.bin", "copy.bin",
     [](const std::string& t) { CopyFilePath(EngineString("source.bin"), EngineString(t.c_str())); }},
    {"file channel 3", "channel.txt",
     [](const std::string& t) {
       // A failed open ends the save here, so the write and the close run on an open channel only.
       if (!OpenFileChannel(3, EngineString(t.c_str()), 0)) return;
       ChannelWriteLine(3, EngineString("line"));
       CloseFileChannel(3);
     }},
    {"the 3D object of slot 5", "object.ddd",
     [](const std::string& t) { Cmd3DSaveObject(EngineString(t.c_str()), kSlot); }},
};

int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(Saves, EveryKindTellsItsFailureAndKeepsTheOldFile) {
  ASSERT_EQ(chdir(Scratch.c_str()), 0);
  WriteAll("source.bin", "the source");
  WriteAll("plain", "a file, not a folder");
  struct Where {
    const char* what;
    std::string (*target)(const Save& s);  // the target, made ready; relative to the scratch folder
    const char* cause;                     // empty: the save succeeds and tells nothing
  } wheres[] = {
      {"a writable folder", [](const Save& s) { return std::string(s.file); }, ""},
      {"over a read-only file",
       [](const Save& s) {
         std::string name = std::string("ro-") + s.file;
         WriteAll(name, "old");
         chmod(name.c_str(), 0444);
         return name;
       },
       "cannot create the file: Permission denied"},
      {"in a folder that is a file", [](const Save& s) { return std::string("plain/") + s.file; },
       "cannot create the file: Not a directory"},
  };
  for (const Where& w : wheres) {
    for (const Save& s : kSaves) {
      SCOPED_TRACE(std::string(s.what) + ", " + w.what);
      ForgetReportedFailures();
      const std::string target = w.target(s);
      // Read after target(), which may itself write the old file: "old" for the read-only place,
      // an empty string under "plain/".
      const std::string before = ReadAll(target);
      LastErrorCode = 0;
      testing::internal::CaptureStderr();
      s.save(target);
      const std::string err = testing::internal::GetCapturedStderr();
      if (!*w.cause) {
        EXPECT_EQ(LastErrorCode, 0);
        EXPECT_EQ(err, "");
        // The four letters of "line" without a line end would be 4 bytes and fail here.
        EXPECT_GT(ReadAll(target).size(), 4u);
        continue;
      }
      EXPECT_EQ(LastErrorCode, 3);
      EXPECT_EQ(ReadAll(target), before);
      EXPECT_EQ(Lines(err), 1) << err;
      // The target is handed over as a relative name, yet the line must give its full path, such
      // as the scratch folder followed by "/ro-screen.png".
      const std::string line = std::string("brindle: ") + s.what + " was not saved to " + Scratch + "/" + target +
                               " (" + w.cause + "); the old file is kept (engine log: " + ErrorLogPath() + ")\n";
      EXPECT_EQ(err, line);
    }
  }
}

}  // namespace

// googletest owns the environment once it is added and deletes it itself; SetUp runs before the
// first test.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GlWindow);
  return RUN_ALL_TESTS();
}
