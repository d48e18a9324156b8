// Settings kept in settings.ini beside the program: the player's name and the sound volume
// are read (with defaults the first time), the count of runs goes up by one, and the file
// is written back. What it read goes to standard output, one line each.
#include <brindle/program/program.h>
#include <brindle/runtime/error_words.h>
#include <brindle/runtime/string_operators.h>
#include <brindle/system/ini_document.h>

namespace {

EngineString Text(const char* text) { return EngineString(text); }

void Say(const EngineString& line) { PrintStdout(line + "\n"); }

int IniSettings() {
  // The current folder is the program's own: the file sits beside it.
  IniOpen(Text("settings.ini"));
  const EngineString name = IniGet(Text("player"), Text("name"), Text("player"));
  const int32_t volume = IniGet(Text("sound"), Text("volume"), Text("80")).ToInt();
  const int32_t runs = IniGet(Text("stats"), Text("runs"), Text("0")).ToInt();
  Say("name " + name);
  Say("volume " + EngineString::FromInt(volume));
  Say("runs " + EngineString::FromInt(runs));

  // The defaults are written out, so the user finds every setting in the file to edit.
  IniPut(Text("player"), Text("name"), name);
  IniPut(Text("sound"), Text("volume"), EngineString::FromInt(volume));
  IniPut(Text("stats"), Text("runs"), EngineString::FromInt(runs + 1));
  // A line end in a value could not be read back: refused, with error 7.
  IniPut(Text("player"), Text("motto"), Text("two\nlines"));
  Say("refused motto: error " + EngineString::FromInt(LastErrorCode));
  ClearLastErrorCode();
  IniWriteBack();
  Say(LastErrorCode == 3 ? Text("not saved") : Text("saved"));
  return 0;
}

const ProgramDescription kIniSettings = {.gameMainProgram = IniSettings};

}  // namespace

int main(int argc, char** argv) { return ProgramEntry(kIniSettings, 1, argc, argv); }
