// Video: pictures decoded on the main thread, shown by their time stamps as one textured
// quad scaled to fit the window and centred, the rest black; the sound track plays as a
// second stream of the mixer. Orientation is not applied.
#include <GL/gl.h>

#include <cmath>
#include <memory>

#include "devices/input_devices.h"
#include "devices/music_player.h"
#include "devices/music_stream.h"
#include "devices/sound_device.h"
#include "frame/frame_end.h"
#include "frame/screen_object.h"
#include "frame/sprites.h"
#include "frame/timers.h"
#include "platform/media_decoder.h"
#include "system/media_archive.h"
#include "system/program_objects.h"

namespace {

// A picture may wait at most this long after the one before it, whatever its time stamp says.
constexpr double kLongestPictureGap = 1000;

struct Fit {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// Scaled to fit, aspect kept, centred; halves truncated toward zero.
Fit FitPicture(int32_t sw, int32_t sh, int32_t cw, int32_t ch) {
  Fit f;
  double sx = double(cw) / sw, sy = double(ch) / sh;
  double scale = sx < sy ? sx : sy;
  f.w = int32_t(std::trunc(sw * scale));
  f.h = int32_t(std::trunc(sh * scale));
  f.x = (cw - f.w) / 2;
  f.y = (ch - f.h) / 2;
  return f;
}

struct VideoTexture {
  GLuint name = 0;
  int32_t width = 0, height = 0;    // the picture
  int32_t texWidth = 0, texHeight = 0;

  ~VideoTexture() {
    if (name) glDeleteTextures(1, &name);
  }
  bool Make(int32_t w, int32_t h) {
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    width = w;
    height = h;
    texWidth = PowerOfTwoTextureSize(w);
    texHeight = PowerOfTwoTextureSize(h);
    if (texWidth > limit || texHeight > limit) return false;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texWidth, texHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    return glGetError() == GL_NO_ERROR;
  }
  void Upload(const uint8_t* rgba) {
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // The last column and row once more beside the picture, so that filtering at its
    // edges never reaches the unused part of the texture.
    if (texWidth > width) {
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, width - 1);
      glTexSubImage2D(GL_TEXTURE_2D, 0, width, 0, 1, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
      glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    }
    if (texHeight > height)
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, height, width, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                      rgba + size_t(height - 1) * width * 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
};

void DrawPicture(OpenGLLumivane* screen, const VideoTexture& texture, const Fit& fit) {
  screen->Reset2DState();
  glViewport(0, 0, screen->width, screen->height);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, screen->width, screen->height, 0, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  GlSetCached(kCacheAlphaTest, false);
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  if (fit.w > 0 && fit.h > 0) {
    glBindTexture(GL_TEXTURE_2D, texture.name);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    float u = float(texture.width) / float(texture.texWidth);
    float v = float(texture.height) / float(texture.texHeight);
    float x0 = float(fit.x), y0 = float(fit.y), x1 = float(fit.x + fit.w), y1 = float(fit.y + fit.h);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(0, v);
    glVertex2f(x0, y1);
    glTexCoord2f(u, v);
    glVertex2f(x1, y1);
    glTexCoord2f(u, 0);
    glVertex2f(x1, y0);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
}

void PumpDuringVideo() {
  FindMessageCallback();
  PumpMessages(ScreenObject, MessageCallback);
}

// A typed character or a mouse button ends a video; a key that types nothing (an arrow,
// Shift, Escape) does not.
bool UserEndsVideo() {
  if (!InputObject) return false;
  // Both run, so that a typed character is taken from the queue whatever else ended it.
  bool typed = InputObject->DropTypedChar();
  bool button = InputObject->AnyMouseButton();
  return typed || button;
}

// Keys typed before the video and a held button do not end it.
void WaitForQuietInput() {
  while (InputObject && (InputObject->DropTypedChar() || InputObject->AnyMouseButton())) {
    PumpDuringVideo();
    SleepMs(5);
  }
}

void PlayPictures(OpenGLLumivane* screen, platform::MediaDecoder* video, VideoTexture& texture, uint8_t* picture,
                  MusicStream* sound, int32_t loop) {
  platform::MediaSourceInfo info = platform::DescribeMedia(video);
  Fit fit = FitPicture(info.width, info.height, screen->width, screen->height);
  WaitForQuietInput();
  double start = ElapsedMilliseconds();
  double lastTime = 0;
  if (sound) sound->Restart();
  bool pending = false;
  bool anyPicture = false;  // since the start or the last rewind
  double due = 0;
  for (;;) {
    if (!pending) {
      double time = 0;
      if (platform::ReadVideoPicture(video, picture, time)) {
        if (time - lastTime > kLongestPictureGap) start -= time - lastTime - kLongestPictureGap;
        lastTime = time;
        due = start + time;
        pending = true;
        anyPicture = true;
      } else if (loop && anyPicture && platform::RewindMedia(video)) {
        anyPicture = false;
        start = ElapsedMilliseconds();
        lastTime = 0;
        if (sound) sound->Restart();
        continue;
      } else {
        break;
      }
    }
    if (ElapsedMilliseconds() >= due) {
      texture.Upload(picture);
      DrawPicture(screen, texture, fit);
      screen->FlipAndPace(MessageCallback);
      pending = false;
    } else {
      SleepMs(2);
    }
    if (UserEndsVideo()) break;
    ServiceMusicLoop();
    PumpDuringVideo();
  }
}

// A file without pictures: its sound plays (or, without an output, its length passes) and
// nothing is drawn.
void PlaySoundOnly(MusicStream* sound, double lengthMs, int32_t loop) {
  WaitForQuietInput();
  double start = ElapsedMilliseconds();
  if (sound) sound->Restart();
  for (;;) {
    bool ended = sound ? sound->Ended() : ElapsedMilliseconds() - start >= lengthMs;
    if (ended) {
      if (!loop || (!sound && lengthMs <= 0)) break;
      start = ElapsedMilliseconds();
      if (sound) sound->Restart();
    }
    SleepMs(5);
    if (UserEndsVideo()) break;
    ServiceMusicLoop();
    PumpDuringVideo();
  }
}

}  // namespace

int32_t PlayVideo(const EngineString& name, int32_t loop) {
  char resolved[1024];
  if (!ResolveMediaFile(PlaybackArchive, name.c_str(), resolved, false)) return 3;
  OpenGLLumivane* screen = ScreenObject;
  if (!screen || screen->width < 1 || screen->height < 1) return 3;
  // The sound track, when there is one that plays, runs beside the pictures.
  SoundMixer* mixer = SoundDeviceObject && SoundDeviceObject->IsOpen() ? &SoundDeviceObject->mixer : nullptr;
  platform::MediaDecoder* video = platform::OpenMediaFile(resolved, platform::MediaStreamKind::Video);
  if (!video) {
    platform::MediaDecoder* audio = platform::OpenMediaFile(resolved, platform::MediaStreamKind::Audio);
    if (!audio) return 3;
    double lengthMs = double(platform::DescribeMedia(audio).durationMs);
    platform::CloseMediaDecoder(audio);
    std::unique_ptr<MusicStream> sound(MusicStream::Open(mixer, resolved));
    PlaySoundOnly(sound.get(), lengthMs, loop);
    return 0;
  }
  platform::MediaSourceInfo info = platform::DescribeMedia(video);
  VideoTexture texture;
  std::unique_ptr<uint8_t[]> picture(new (std::nothrow) uint8_t[size_t(info.width) * info.height * 4]);
  if (!picture || !texture.Make(info.width, info.height)) {
    platform::CloseMediaDecoder(video);
    screen->Reset2DState();
    return 3;
  }
  std::unique_ptr<MusicStream> sound(MusicStream::Open(mixer, resolved));
  PlayPictures(screen, video, texture, picture.get(), sound.get(), loop);
  sound.reset();
  platform::CloseMediaDecoder(video);
  screen->Reset2DState();
  return 0;
}

int32_t PlayVideoLooped(const EngineString& name) { return PlayVideo(name, 1); }

int32_t PlayVideoOnce(const EngineString& name) { return PlayVideo(name, 0); }
