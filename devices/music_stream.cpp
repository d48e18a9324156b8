/*
 * Streams one decoded file into a mixer ring from a thread of its own, while callers set pause and
 * gain and read status straight from the mixer. Stop and rewind requests pass to the thread as
 * flags under one mutex. Nothing is decoded before the first restart. Each restart flushes the
 * ring and hands the resulting generation number to the thread, which tags its writes with it; a
 * refused write makes the thread idle until the next request.
 */
#include "devices/music_stream.h"

#include <chrono>
#include <vector>

#include "platform/media_decoder.h"

namespace {

constexpr int32_t kChunkFrames = 2048;
// A full ring is looked at again after this long; requests wake the thread at once.
constexpr auto kRefillPeriod = std::chrono::milliseconds(10);

}  // namespace

MusicStream* MusicStream::Open(SoundMixer* mixer, const char* fileName) {
  if (!mixer) return nullptr;
  platform::MediaDecoder* decoder = platform::OpenMediaFile(fileName, platform::MediaStreamKind::Audio);
  if (!decoder) return nullptr;
  MusicStream* music = new MusicStream;
  music->mixer = mixer;
  music->decoder = decoder;
  music->durationMs = platform::DescribeMedia(decoder).durationMs;
  music->stream = mixer->CreateStream(kMusicRingFrames);
  music->thread = std::thread(&MusicStream::Run, music);
  return music;
}

MusicStream::~MusicStream() {
  {
    std::lock_guard<std::mutex> guard(control);
    stopRequested = true;
  }
  platform::InterruptMediaDecoder(decoder);
  wake.notify_all();
  // The thread uses the stream and the decoder until it leaves its loop, so neither may be
  // destroyed before this join.
  if (thread.joinable()) thread.join();
  mixer->DestroyStream(stream);
  platform::CloseMediaDecoder(decoder);
}

void MusicStream::Restart() {
  // Frames the thread still writes for the old generation are turned away by the mixer.
  uint32_t generation = mixer->FlushStream(stream);
  {
    std::lock_guard<std::mutex> guard(control);
    requestedGeneration = generation;
    rewindRequested = true;
  }
  wake.notify_all();
  mixer->SetStreamPlaying(stream, true);
}

void MusicStream::SetPaused(bool paused) { mixer->SetStreamPaused(stream, paused); }

void MusicStream::SetGain(float gain) { mixer->SetStreamGain(stream, gain); }

bool MusicStream::Ended() {
  MixerStreamStatus s = mixer->QueryStream(stream);
  return s.sourceEnded && s.queued == 0;
}

int64_t MusicStream::FramesPlayed() { return mixer->QueryStream(stream).framesPlayed; }

bool MusicStream::WaitBuffered(int32_t frames, int32_t timeoutMs) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    MixerStreamStatus s = mixer->QueryStream(stream);
    // A full ring also counts, or a wait for more than it can hold would always time out: with a
    // capacity of 22050, a wait for 30000 succeeds at 22050 queued.
    if (s.queued >= frames || s.queued >= s.capacity || s.sourceEnded) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void MusicStream::Run() {
  std::vector<int16_t> chunk(size_t(kChunkFrames) * 2);
  int32_t chunkFrames = 0, chunkAt = 0;
  uint32_t generation = 0;
  bool active = false;   // a generation is being filled
  bool ended = false;    // its source has ended
  bool waiting = false;  // the ring was full
  bool fresh = true;     // nothing read since the file was opened
  for (;;) {
    bool rewind = false;
    {
      std::unique_lock<std::mutex> guard(control);
      if (!active || ended || waiting)
        wake.wait_for(guard, kRefillPeriod, [this] { return stopRequested || rewindRequested; });
      if (stopRequested) break;
      if (rewindRequested) {
        rewindRequested = false;
        generation = requestedGeneration;
        rewind = true;
      }
    }
    if (rewind) {
      active = true;
      waiting = false;
      chunkFrames = chunkAt = 0;
      // The first request finds the decoder still at the start and needs no rewind. A failed
      // rewind ends the generation at once, so callers do not wait for frames that will not come.
      ended = !fresh && !platform::RewindMedia(decoder);
      fresh = false;
      if (ended) mixer->EndStream(stream, generation);
    }
    if (!active || ended) continue;
    if (chunkAt == chunkFrames) {
      chunkFrames = platform::ReadAudioFrames(decoder, chunk.data(), kChunkFrames);
      chunkAt = 0;
      if (chunkFrames == 0) {
        ended = true;
        mixer->EndStream(stream, generation);
        continue;
      }
    }
    int32_t n = mixer->WriteStream(stream, generation, chunk.data() + size_t(chunkAt) * 2, chunkFrames - chunkAt);
    if (n < 0) {
      // Flushed: the rewind request that goes with it comes next.
      active = false;
      chunkAt = chunkFrames;
      continue;
    }
    // A partial write keeps the rest of the chunk: if 500 of 2048 frames are taken, the next pass
    // offers 1548 from frame 500. A write that takes nothing means the ring is full and brings on
    // the timed wait.
    chunkAt += n;
    waiting = n == 0;
  }
}
