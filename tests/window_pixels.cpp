/*
 * Opens its own X connection for each call, copies the window's corner as an image and repacks
 * each pixel by the image's channel masks.
 */
#include "tests/window_pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The shift that brings a channel mask's lowest bit to bit 0.
int Shift(unsigned long mask) {
  // A mask of 0xFF0000 gives 16; the test for zero keeps an empty mask from looping forever.
  int s = 0;
  while (mask && !(mask & 1)) mask >>= 1, ++s;
  return s;
}

}  // namespace

bool ReadWindowPixels(uint64_t xWindow, int w, int h, std::vector<uint32_t>& out) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XSync(display, False);
  XImage* image = XGetImage(display, Window(xWindow), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  bool ok = image != nullptr;
  if (ok) {
    // Reached only with an image, so a failed read leaves the caller's vector as it was.
    out.assign(size_t(w) * h, 0);
    int rs = Shift(image->red_mask), gs = Shift(image->green_mask), bs = Shift(image->blue_mask);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        uint32_t r = uint32_t((p & image->red_mask) >> rs) & 255, g = uint32_t((p & image->green_mask) >> gs) & 255,
                 b = uint32_t((p & image->blue_mask) >> bs) & 255;
        out[size_t(y) * w + x] = r | g << 8 | b << 16;
      }
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return ok;
}
