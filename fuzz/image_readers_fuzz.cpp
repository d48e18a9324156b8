// The image readers over memory blocks: BMP and PNG through registered memory names, as
// the engine hands them archive entries; JPEG through its memory entry.
#include <cstdint>
#include <cstring>

#include "frame/image_files.h"
#include "system/memory_files.h"

namespace {

// Touches every pixel so that a reader that claims more than it filled is caught.
void TouchAndRelease(RgbaImage& image) {
  if (image.pixels) {
    volatile uint8_t sum = 0;
    for (int64_t i = 0; i < int64_t(image.width) * image.height * 4; ++i) sum = uint8_t(sum + image.pixels[i]);
  }
  ReleaseImage(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool limited = [] {
    SetImagePixelLimit(int64_t(1) << 22);  // a short input must not ask for gigabytes
    return true;
  }();
  (void)limited;
  if (size > (1u << 24)) return 0;
  // Each input twice: whole, and cut to a small top-left part as the tiled images read it.
  const ImageLimits limits[2] = {BudgetImageLimits(), ImageLimits{29, 11, int64_t(1) << 22, true}};
  for (const ImageLimits& l : limits) {
    RgbaImage image;
#if defined(FUZZ_JPEG)
    LoadJpegMemory(image, data, size, l);
#else
    auto block = NewMemoryBlock(int32_t(size));
    if (!block) return 0;
    if (size) memcpy(block->bytes.get(), data, size);
    EngineString name = RegisterMemoryFile(block);
#if defined(FUZZ_BMP)
    LoadBmpImage(image, name.c_str(), 0x8000FF, l);
#else
    LoadPngImage(image, name.c_str(), 0x8000FF, l);
#endif
    WithdrawMemoryFile(name.c_str());
#endif
    TouchAndRelease(image);
  }
  return 0;
}
