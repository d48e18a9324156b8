// The engine's drawing and the program's own GL calls in one frame: the engine fills the
// left half red, the program's own GL draws the right half green, and the program reads
// both back. A read through a GL function the engine handed out by name sees the engine's
// later drawing (a blue square) without more ado. What the reads saw goes to standard
// output once; ESC ends the program.
#include <GL/gl.h>

#include <cstdio>

#include <brindle/frame/colour.h>
#include <brindle/frame/commands_2d.h>
#include <brindle/frame/drawing_layer.h>
#include <brindle/frame/frame_end.h>
#include <brindle/platform/window.h>
#include <brindle/program/program.h>
#include <brindle/runtime/error_words.h>
#include <brindle/runtime/string_operators.h>

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;

using ReadPixelsFunction = void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);

// The pixel at screen position (x, y) (y from the top) as "r g b".
EngineString PixelText(ReadPixelsFunction readPixels, int32_t x, int32_t y) {
  GLubyte rgba[4] = {0, 0, 0, 0};
  readPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return EngineString::FromInt(rgba[0]) + " " + EngineString::FromInt(rgba[1]) + " " + EngineString::FromInt(rgba[2]);
}

void Settings() {
  ProjectSettings.width = kWidth;
  ProjectSettings.height = kHeight;
  ProjectCaption().AssignCString("Own GL");
}

int OwnGl() {
  SetClearColour(RgbColour(0, 0, 0));
  // Looked up by name from the engine: it draws what the engine holds back before it reads.
  const auto readByName = reinterpret_cast<ReadPixelsFunction>(platform::GlProcAddress("glReadPixels"));
  bool told = false;
  for (;;) {
    FillRect(0, 0, kWidth / 2, kHeight, RgbColour(255, 0, 0));  // held back by the engine

    BeginOwnGl();  // the red half is drawn now
    // The engine's 2D projection is in force: pixels, y downwards.
    glColor3ub(0, 255, 0);
    glBegin(GL_QUADS);
    glVertex2i(kWidth / 2, 0);
    glVertex2i(kWidth, 0);
    glVertex2i(kWidth, kHeight);
    glVertex2i(kWidth / 2, kHeight);
    glEnd();
    glColor3ub(255, 255, 255);  // as the engine left it
    const EngineString left = PixelText(glReadPixels, kWidth / 4, kHeight / 2);
    const EngineString right = PixelText(glReadPixels, 3 * kWidth / 4, kHeight / 2);

    FillRect(8, 8, 32, 32, RgbColour(0, 0, 255));  // held back again
    const EngineString corner = readByName ? PixelText(readByName, 24, 24) : EngineString("no glReadPixels");
    if (!told) {
      PrintStdout("left " + left + "\n");
      PrintStdout("right " + right + "\n");
      PrintStdout("corner " + corner + "\n");
      std::fflush(stdout);  // standard output is buffered when it is a pipe
      told = true;
    }
    ShowScreen();
  }
}

const ProgramDescription kOwnGl = {.gameMainProgram = OwnGl, .applyProjectSettings = Settings};

}  // namespace

int main(int argc, char** argv) { return ProgramEntry(kOwnGl, 1, argc, argv); }
