// A program that starts the engine, reports what font 0 is after start-up and ends.
#include <cstdio>

#include "frame/commands_2d.h"
#include "frame/fonts.h"
#include "frame/screen_object.h"
#include "program/program.h"
#include "runtime/error_words.h"

namespace {

void ApplyProjectSettings() {
  ProjectSettings.width = 320;
  ProjectSettings.height = 240;
  ProjectSettings.frameRate = 60;
  ProjectCaption().AssignCString("font probe");
}

int GameMainProgram() {
  // The sprite slot kFirstFontSprite belongs to font 0, so the image size printed is font 0's even
  // if CurrentFont names another one.
  const SpriteRecord& font = ScreenObject->Sprites().Record(kFirstFontSprite);
  int32_t cw = 0, ch = 0;
  GetFontCellSize(cw, ch);
  printf("font %d image %dx%d cell %dx%d width %d error %d\n", int(CurrentFont), int(font.width), int(font.height),
         int(cw), int(ch), int(TextWidth(EngineString("Hi"), 1)), int(LastErrorCode));
  // Flushed before EndProgram, so the report is already out whatever way that call ends the
  // program.
  fflush(stdout);
  EndProgram();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The two functions are handed over as callbacks; nothing here calls them directly.
  return ProgramEntry({.gameMainProgram = GameMainProgram, .applyProjectSettings = ApplyProjectSettings}, 1, argc,
                      argv);
}
