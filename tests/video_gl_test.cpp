// Video on a real GL window under Xvfb: the pictures fill the window as far as their shape
// allows, centred, the rest black; read back with glReadPixels and from the X server.
#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "devices/input_devices.h"
#include "devices/media_testsupport.h"
#include "devices/music_player.h"
#include "devices/sound_device.h"
#include "frame/screen_object.h"
#include "platform/window.h"
#include "program/program.h"
#include "system/program_objects.h"
#include "system/user_notices.h"
#include "tests/window_pixels.h"

namespace {

using namespace mediatest;

constexpr int kW = 640, kH = 480;

class GlWindow : public ::testing::Environment {
 public:
  void SetUp() override {
    // The engine is put together by hand here: the calls upward are registered as start-up
    // registers them.
    RegisterProgramCalls();
    ScreenObject = new OpenGLLumivane();
    ASSERT_TRUE(ScreenObject->CreateGlWindow(kW, kH, 0, 60, 0)) << "no GL window (run under Xvfb)";
    MainWindow = ScreenObject->Context().window;
    // A shown window, so that its front buffer holds what was last flipped.
    platform::ShowWindow(MainWindow);
    InputObject = new InputDevices;
    InputObject->window = MainWindow;
    InputObject->pointerShown = true;
  }
  void TearDown() override {
    delete InputObject;
    InputObject = nullptr;
    delete ScreenObject;
    ScreenObject = nullptr;
  }
};

// What the window shows, as the X server holds it: whatever the GL driver does with its
// front buffer, this is the picture that was flipped.
std::vector<uint32_t> ReadShown() {
  std::vector<uint32_t> out;
  if (!ReadWindowPixels(platform::WindowSystemId(MainWindow), kW, kH, out)) {
    ADD_FAILURE() << "the window cannot be read";
    out.assign(size_t(kW) * kH, 0xFFFFFFFF);
  }
  return out;
}

// The back buffer: with automatic clearing off, Mesa's software driver keeps the last
// flipped picture there.
std::vector<uint32_t> ReadBack() {
  std::vector<uint8_t> px(size_t(kW) * kH * 4);
  BeginOwnGl();
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  std::vector<uint32_t> out(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = &px[(size_t(kH - 1 - y) * kW + x) * 4];
      out[size_t(y) * kW + x] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
  return out;
}

bool IsRed(uint32_t c) { return (c & 255) > 230 && ((c >> 8) & 255) < 20 && ((c >> 16) & 255) < 20; }

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST(Video, PicturesAreScaledToFitAndCentred) {
  struct Case {
    const char* leaf;
    const char* size;
    int32_t top, bottom;  // rows of picture; the rest is black
  } cases[] = {
      {"red320x240.avi", "320x240", 0, 479},
      {"red640x240.avi", "640x240", 120, 359},
  };
  for (const Case& c : cases) {
    std::string name =
        Fixture(c.leaf, std::string("-f lavfi -i color=red:s=") + c.size + ":d=0.5:r=25 -c:v mpeg4");
    ASSERT_FALSE(name.empty());
    // Whatever was on the screen before is replaced.
    ScreenObject->Drawing().SetAutoClear(0);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(PlayVideo(EngineString(name.c_str()), 0), 0) << c.leaf;
    double took = Seconds(started);
    // Shown by the time stamps: half a second, not as fast as it decodes.
    EXPECT_GT(took, 0.4) << c.leaf;
    EXPECT_LT(took, 5.0) << c.leaf;
    for (const std::vector<uint32_t>& screen : {ReadBack(), ReadShown()}) {
      int32_t wrong = 0;
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          uint32_t v = screen[size_t(y) * kW + x];
          bool inside = y >= c.top && y <= c.bottom;
          if (inside ? !IsRed(v) : v != 0) {
            if (wrong++ < 5) ADD_FAILURE() << c.leaf << " at " << x << ", " << y << ": " << std::hex << v;
          }
        }
      EXPECT_EQ(wrong, 0) << c.leaf;
    }
  }
}

TEST(Video, NamesAndFilesThatDoNotPlayGiveThree) {
  std::string garbage(4096, 'x');
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = char(i * 131 + 17);
  for (const std::string& name : {std::string("no-such-video.avi"), std::string(""), BytesFile("broken.avi", garbage),
                                  BytesFile("empty.avi", "")}) {
    ForgetReportedFailures();
    testing::internal::CaptureStderr();
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(PlayVideo(EngineString(name.c_str()), 1), 3) << name;
    EXPECT_LT(Seconds(started), 5.0) << name;
    // Named to the user with the reason; an empty name names nothing.
    const char* why =
        name.find("no-such") == 0 ? "missing or unreadable" : "not a video or sound file that can be decoded";
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              name.empty() ? "" : UserFailureLine("video: cannot load " + name + ": " + why) + "\n");
  }
}

TEST(Video, AFileWithoutPicturesPlaysItsLengthAndDrawsNothing) {
  std::string audio = LongMp3(1);
  ASSERT_FALSE(audio.empty());
  ScreenObject->Drawing().SetAutoClear(0);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(PlayVideo(EngineString(audio.c_str()), 0), 0);
  double took = Seconds(started);
  EXPECT_GT(took, 0.9);
  EXPECT_LT(took, 5.0);
  EXPECT_EQ(ReadBack()[size_t(240) * kW + 320], 0xFF0000u);  // the blue that was there
}

TEST(Video, ALoopedVideoEndsOnATypedCharacterOnly) {
  std::string name = Fixture("loop.avi", "-f lavfi -i color=green:s=160x120:d=0.2:r=25 -c:v mpeg4");
  ASSERT_FALSE(name.empty());
  // Characters typed before the video do not end it.
  InputObject->typedChars.Append('q');
  InputObject->typedChars.Append('w');
  std::atomic<bool> done{false};
  std::thread typist([&] {
    // Keys that type nothing do not end it: an arrow and Escape, held across frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(system("timeout 10 xdotool keydown Up; sleep 0.15; timeout 10 xdotool keyup Up"), 0);
    EXPECT_EQ(system("timeout 10 xdotool keydown Escape; sleep 0.15; timeout 10 xdotool keyup Escape"), 0);
    // Over the video's own end several times, then one key.
    for (int i = 0; i < 120 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_TEXTINPUT;
    e.text.text[0] = 'a';
    SDL_PushEvent(&e);
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(PlayVideo(EngineString(name.c_str()), 1), 0);
  double took = Seconds(started);
  done = true;
  typist.join();
  EXPECT_GT(took, 1.6);
  EXPECT_LT(took, 5.0);
  EXPECT_EQ(InputObject->PopTypedChar(), 0);  // the character that ended it was taken
  std::vector<uint32_t> screen = ReadShown();
  EXPECT_EQ(screen[size_t(240) * kW + 320] & 0xFF00FF, 0u);  // green, scaled to 640 x 480
  EXPECT_GT((screen[size_t(240) * kW + 320] >> 8) & 255, 100u);
}

TEST(Video, ALoopedVideoEndsOnAMouseButton) {
  std::string name = Fixture("loop.avi", "-f lavfi -i color=green:s=160x120:d=0.2:r=25 -c:v mpeg4");
  ASSERT_FALSE(name.empty());
  std::string window = std::to_string(platform::WindowSystemId(MainWindow));
  std::thread clicker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_EQ(system(("timeout 10 xdotool mousemove --window " + window + " 60 60 mousedown 3").c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(system("timeout 10 xdotool mouseup 3"), 0);
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(PlayVideo(EngineString(name.c_str()), 1), 0);
  double took = Seconds(started);
  clicker.join();
  EXPECT_GT(took, 0.8);
  EXPECT_LT(took, 5.0);
}

TEST(Video, AButtonHeldAtTheStartDelaysIt) {
  std::string name = Fixture("short.avi", "-f lavfi -i color=red:s=160x120:d=0.3:r=25 -c:v mpeg4");
  ASSERT_FALSE(name.empty());
  std::string window = std::to_string(platform::WindowSystemId(MainWindow));
  ASSERT_EQ(system(("timeout 10 xdotool mousemove --window " + window + " 50 50 mousedown 1").c_str()), 0);
  // The button is down as the engine sees it before the video starts.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!InputObject->AnyMouseButton() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(InputObject->AnyMouseButton());
  std::thread release([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(system("timeout 10 xdotool mouseup 1"), 0);
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(PlayVideo(EngineString(name.c_str()), 0), 0);
  double took = Seconds(started);
  release.join();
  // Held 0.8 s, then the whole 0.3 s video: the release does not end it.
  EXPECT_GT(took, 1.05);
  EXPECT_LT(took, 5.0);
}

TEST(Video, TheSoundTrackPlaysBesideThePicturesAndStopsWithThem) {
  std::string name = Fixture("sound.avi",
                             "-f lavfi -i color=red:s=64x48:d=0.6:r=25 -f lavfi -i "
                             "sine=frequency=440:duration=0.6:sample_rate=22050 -af volume=4 -c:v mpeg4 -c:a pcm_s16le");
  ASSERT_FALSE(name.empty());
  SoundDevice device;
  device.InitOffline();
  SoundDeviceObject = &device;
  // The mixing thread of an output device, played by the test.
  std::atomic<bool> done{false};
  std::atomic<int64_t> loudFrames{0};
  std::thread audio([&] {
    std::vector<int16_t> out(256 * 2);
    while (!done) {
      device.mixer.Mix(out.data(), 256);
      for (int i = 0; i < 256; ++i) loudFrames += std::abs(out[2 * i]) > 1000 ? 1 : 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ(PlayVideo(EngineString(name.c_str()), 0), 0);
  done = true;
  audio.join();
  EXPECT_GT(loudFrames.load(), 2000);
  // Nothing of the video is left in the mix.
  std::vector<int16_t> after(1024 * 2);
  device.mixer.Mix(after.data(), 1024);
  for (int16_t v : after) ASSERT_EQ(v, 0);
  SoundDeviceObject = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GlWindow);
  return RUN_ALL_TESTS();
}
