// Engine texts and a 2D command, without a window: ends with 0 when each gave what it should.
#include <brindle/frame/commands_2d.h>
#include <brindle/runtime/engine_string.h>
#include <brindle/runtime/error_words.h>

#include <cstdio>
#include <cstring>

int main() {
  EngineString text = ConcatStringCString(EngineString::FromDouble(2.5), " sprites");
  text.ToUpperInPlace();
  // Sprite numbers past the program's range belong to the fonts: refused with error 7.
  const bool accepted = ProgramSpriteNumberOk(70000);
  std::printf("%s, sprite 70000 %s, error %d\n", text.c_str(), accepted ? "accepted" : "refused", LastErrorCode);
  return std::strcmp(text.c_str(), "2.5 SPRITES") == 0 && !accepted && LastErrorCode == kErrorOutOfMemory ? 0 : 1;
}
