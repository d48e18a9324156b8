// WAVE files built byte by byte for the sound tests, and the places they are put.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace soundtest {

std::string Le16(uint32_t v);
std::string Le32(uint32_t v);
// id, size, body and the pad byte after an odd body. sizeField overrides the size written.
std::string Chunk(const char* id, const std::string& body, int64_t sizeField = -1);
// The 16 format bytes (average bytes per second = rate x block align) and any extra bytes.
std::string FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t bits,
                    const std::string& extra = "");
std::string Riff(const std::string& chunks);
// A whole PCM file: "fmt " then "data".
std::string PcmWave(uint16_t channels, uint32_t rate, uint16_t bits, const std::string& data);
// 16-bit little-endian samples.
std::string Samples16(const std::vector<int16_t>& samples);

// A file in a fresh folder of the test; the name is returned.
std::string WriteTempFile(const std::string& leaf, const std::string& bytes);
// A registered memory file holding the bytes; its "mem://" name.
std::string MemoryFile(const std::string& bytes);
// A file of raw 16-bit little-endian samples (what the disk driver and sox write).
std::vector<int16_t> ReadRawSamples(const std::string& name);

}  // namespace soundtest
