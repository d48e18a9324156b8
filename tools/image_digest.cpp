// Prints what the image readers make of each file named: for every way a loader reads it,
// whether it was taken, its size, hasAlpha and a 64-bit FNV-1a digest of the pixels. Run
// before and after a change to a reader: the two outputs must be the same line for line.
//
//     image_digest FILE...
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/image_files.h"
#include "system/memory_files.h"

namespace {

uint64_t Digest(const RgbaImage& image) {
  uint64_t h = 14695981039346656037ull;
  const size_t n = size_t(image.width) * size_t(image.height) * 4;
  for (size_t i = 0; i < n; ++i) h = (h ^ image.pixels[i]) * 1099511628211ull;
  return h;
}

void Print(const char* file, const char* way, bool ok, const RgbaImage& image) {
  if (ok)
    printf("%s %s %dx%d alpha %d %016llx\n", file, way, image.width, image.height, image.hasAlpha,
           static_cast<unsigned long long>(Digest(image)));
  else
    printf("%s %s refused\n", file, way);
}

std::vector<uint8_t> ReadWhole(const char* name) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(name, "rb");
  if (!f) return bytes;
  uint8_t piece[65536];
  size_t n;
  while ((n = fread(piece, 1, sizeof piece, f)) > 0) bytes.insert(bytes.end(), piece, piece + n);
  fclose(f);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int32_t kKey = 0x8000FF;
  const ImageLimits budget = BudgetImageLimits();
  const ImageLimits cut{29, 11, budget.maxPixels, true};
  for (int i = 1; i < argc; ++i) {
    const char* file = argv[i];
    struct Way {
      const char* disk;
      const char* memory;
      const ImageLimits& limits;
      int32_t key;
    } ways[] = {{"disk", "memory", budget, kNoColourKey},
                {"disk-key", "memory-key", budget, kKey},
                {"disk-cut-key", "memory-cut-key", cut, kKey}};
    for (const Way& w : ways) {
      RgbaImage image;
      const bool ok = LoadImageFile(image, file, w.key, w.limits);
      Print(file, w.disk, ok, image);
      ReleaseImage(image);
    }
    // From memory, as archive entries arrive: BMP and PNG by a memory name, JPEG from its bytes.
    std::vector<uint8_t> bytes = ReadWhole(file);
    auto block = NewMemoryBlock(int32_t(bytes.size()));
    if (!block) continue;
    if (!bytes.empty()) memcpy(block->bytes.get(), bytes.data(), bytes.size());
    EngineString name = RegisterMemoryFile(block);
    for (const Way& w : ways) {
      RgbaImage image;
      const bool ok = LoadBmpImage(image, name.c_str(), w.key, w.limits) ||
                      LoadPngImage(image, name.c_str(), w.key, w.limits) ||
                      LoadJpegMemory(image, bytes.data(), bytes.size(), w.limits);
      Print(file, w.memory, ok, image);
      ReleaseImage(image);
    }
    WithdrawMemoryFile(name.c_str());
  }
  return 0;
}
