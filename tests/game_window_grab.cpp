// Writes the game window's 640 x 480 pixels as a binary PPM: game_window_grab <window> <file>.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/window_pixels.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: game_window_grab <window id> <output.ppm>\n");
    return 2;
  }
  std::vector<uint32_t> pixels;
  // Base 0 accepts the window id in decimal or as 0x hexadecimal.
  if (!ReadWindowPixels(std::strtoull(argv[1], nullptr, 0), 640, 480, pixels)) return 1;
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 1;
  std::fprintf(out, "P6\n640 480\n255\n");
  for (uint32_t p : pixels) {
    // Red is the low byte: 0x332211 is written as 11 22 33.
    unsigned char rgb[3] = {static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 8),
                            static_cast<unsigned char>(p >> 16)};
    std::fwrite(rgb, 1, 3, out);
  }
  // Closing flushes what is still buffered, so a failed final write also exits with 1.
  return std::fclose(out) == 0 ? 0 : 1;
}
