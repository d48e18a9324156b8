// A 16-bit stereo PCM WAVE file in memory, for the benchmarks that load or open one.
#pragma once
#include <cstdint>
#include <string>

namespace benchwave {

inline std::string Le16(uint32_t v) { return std::string{char(v & 255), char((v >> 8) & 255)}; }
inline std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// frames frames at rate; the left and right samples of frame i are left(i) and right(i).
template <class Left, class Right>
std::string StereoWave(uint32_t rate, int frames, Left left, Right right) {
  std::string data;
  for (int i = 0; i < frames; ++i) data += Le16(uint16_t(left(i))) + Le16(uint16_t(right(i)));
  std::string fmt = Le16(1) + Le16(2) + Le32(rate) + Le32(rate * 4) + Le16(4) + Le16(16);
  std::string chunks = "fmt " + Le32(16) + fmt + "data" + Le32(uint32_t(data.size())) + data;
  return "RIFF" + Le32(uint32_t(chunks.size() + 4)) + "WAVE" + chunks;
}

}  // namespace benchwave
