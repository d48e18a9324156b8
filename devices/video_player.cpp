// Video: pictures decoded on the main thread, shown by their time stamps as one textured
// quad scaled to fit the window and centred, the rest black; the sound track plays as a
// second stream of the mixer. Orientation is not applied.
#include <cmath>
#include <memory>

#include "devices/input_devices.h"
#include "devices/music_player.h"
#include "devices/music_stream.h"
#include "devices/sound_device.h"
#include "frame/drawing_layer.h"
#include "frame/frame_end.h"
#include "frame/screen_object.h"
#include "frame/sprites.h"
#include "frame/timers.h"
#include "platform/media_decoder.h"
#include "system/media_archive.h"
#include "system/program_objects.h"
#include "system/user_notices.h"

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
  uint32_t name = 0;
  int32_t width = 0, height = 0;    // the picture
  int32_t texWidth = 0, texHeight = 0;

  ~VideoTexture() { DeleteTexture(name); }
  bool Make(int32_t w, int32_t h) {
    const int32_t limit = TextureSizeLimit();
    width = w;
    height = h;
    texWidth = PowerOfTwoTextureSize(w);
    texHeight = PowerOfTwoTextureSize(h);
    if (texWidth > limit || texHeight > limit) return false;
    PrepareTexture(name, kWrapClampToEdge, kFilterLinear, kFilterLinear);
    UploadTextureLevel(0, texWidth, texHeight, kPixelsRgba, nullptr);
    return TakeGlError() == kGlNoError;
  }
  void Upload(const uint8_t* rgba) {
    UpdateTextureRegion(name, 0, 0, width, height, width, 0, rgba);
    // The last column and row once more beside the picture, so that filtering at its
    // edges never reaches the unused part of the texture.
    if (texWidth > width) UpdateTextureRegion(name, width, 0, 1, height, width, width - 1, rgba);
    if (texHeight > height)
      UpdateTextureRegion(name, 0, height, width, 1, width, 0, rgba + size_t(height - 1) * width * 4);
  }
};

void DrawPicture(OpenGLLumivane* screen, const VideoTexture& texture, const Fit& fit) {
  screen->Drawing().Reset2DState();
  SetViewportRect(0, 0, screen->Window().Width(), screen->Window().Height());
  LoadScreenProjection(0, screen->Window().Width(), screen->Window().Height());
  GlSetCached(kCacheAlphaTest, false);
  ClearToBlack();
  if (fit.w > 0 && fit.h > 0) {
    // The picture's own texture, opaque, in white: its texels as they are.
    FlatState state;
    state.texture = texture.name;
    const float u = float(texture.width) / float(texture.texWidth);
    const float v = float(texture.height) / float(texture.texHeight);
    const float x0 = float(fit.x), y0 = float(fit.y), x1 = float(fit.x + fit.w), y1 = float(fit.y + fit.h);
    const FlatCorner corners[4] = {{x0, y0, 0, 0}, {x0, y1, 0, v}, {x1, y1, u, v}, {x1, y0, u, 0}};
    QueueBatch().AddQuad(state, corners, WhiteWithAlpha(1.0f));
    screen->Sprites().BindSpriteTexture(-1, -1, false, nullptr);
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
  Fit fit = FitPicture(info.width, info.height, screen->Window().Width(), screen->Window().Height());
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
  if (!ResolveMediaFile(PlaybackArchive, name.c_str(), resolved, false)) {
    if (name.length > 0) ReportAssetFailure("video", name.c_str(), "missing or unreadable");
    return 3;
  }
  OpenGLLumivane* screen = ScreenObject;
  if (!screen || screen->Window().Width() < 1 || screen->Window().Height() < 1) return 3;
  // The sound track, when there is one that plays, runs beside the pictures.
  SoundMixer* mixer = SoundDeviceObject && SoundDeviceObject->IsOpen() ? &SoundDeviceObject->mixer : nullptr;
  platform::MediaDecoder* video = platform::OpenMediaFile(resolved, platform::MediaStreamKind::Video);
  if (!video) {
    platform::MediaDecoder* audio = platform::OpenMediaFile(resolved, platform::MediaStreamKind::Audio);
    if (!audio) {
      ReportAssetFailure("video", name.c_str(), "not a video or sound file that can be decoded");
      return 3;
    }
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
    screen->Drawing().Reset2DState();
    return 3;
  }
  std::unique_ptr<MusicStream> sound(MusicStream::Open(mixer, resolved));
  PlayPictures(screen, video, texture, picture.get(), sound.get(), loop);
  sound.reset();
  platform::CloseMediaDecoder(video);
  screen->Drawing().Reset2DState();
  return 0;
}

int32_t PlayVideoLooped(const EngineString& name) { return PlayVideo(name, 1); }

int32_t PlayVideoOnce(const EngineString& name) { return PlayVideo(name, 0); }
