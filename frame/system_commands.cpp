/*
 * Hands work to other programs and to standard input, with the game window moved out of the way
 * where one exists. Programs are started from argument lists built here, so no shell reads the
 * text. RunProgram and FileDialog change the window before the other program starts; FileDialog
 * puts the screen mode back afterwards, while RunProgram leaves it windowed and only raises the
 * main window.
 */
#include "frame/system_commands.h"

#include <cstdio>
#include <cstring>

#include "frame/frame_end.h"
#include "frame/screen_object.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/window.h"
#include "runtime/program_calls.h"
#include "system/program_objects.h"

namespace {

bool IsSet(double v) { return v != 0 || v != v; }  // NaN counts as set

// Any fullscreen value other than 0 is stored as 1 before the mode is set again at the project's
// size.
void RestoreScreenAfterDialog() {
  if (!ScreenObject) return;
  if (ProjectSettings.fullscreen == 0) {
    ScreenObject->Window().EnterWindowed();
    return;
  }
  ProjectSettings.fullscreen = 1;
  ScreenObject->Window().ChangeScreenMode(ProjectSettings.width, ProjectSettings.height, 0, 1);
  FollowScreenWindow();
}

}  // namespace

// The rest of an overlong line stays in stdin for the next call. An empty line and the end of
// input give the same empty result.
EngineString ReadConsoleLine() {
  char buffer[4096];
  if (!fgets(buffer, 4095, stdin)) return EngineString();
  size_t n = strlen(buffer);
  if (n && buffer[n - 1] == '\n') buffer[--n] = 0;
  return EngineString(buffer);
}

void OpenDocument(const EngineString& path) {
  if (EscapeEndsProgram) CallUp(ProgramCalls.shutdownEngine);
  std::string target = path.data;
  // A name that starts with '-' must not read as an option of the opener.
  if (!target.empty() && target[0] == '-') target = "./" + target;
  platform::StartInBackground({"xdg-open", target});
  if (EscapeEndsProgram) CallUp(ProgramCalls.endProgram);
}

// The exit code is zeroed first, so a failed start or a call without wait leaves 0. A waited code
// passes through uint32_t: -1 would arrive as 4294967295.
double RunProgram(EngineString& command, double wait, double show, double* exitCode) {
  (void)show;  // a started program places its own windows here
  command.Reserve(1024, true);
  if (exitCode) *exitCode = 0.0;
  double result = 1.0;
  if (ScreenObject) ScreenObject->Window().EnterWindowed();
  std::vector<std::string> argv = platform::SplitCommandLine(command.data);
  int64_t code = 0;
  const bool waiting = IsSet(wait);
  if (platform::StartProgram(argv, waiting, &code)) {
    command.SyncLength();
    if (waiting && exitCode) *exitCode = double(uint32_t(code));
  } else {
    result = 0.0;
  }
  if (MainWindow) platform::RaiseWindow(MainWindow);
  return result;
}

void RunProgramAndExit(const EngineString& command) {
  CallUp(ProgramCalls.shutdownEngine);
  // RunProgram takes a string it may change, hence the copy.
  EngineString copy(command);
  double code = 0;
  RunProgram(copy, 0.0, 1.0, &code);
  platform::ExitProcess(0);
}

void BuildFileDialogArgs(int32_t open, const char* filter, std::vector<std::string>& argv) {
  argv = {"zenity", "--file-selection"};
  if (!open) argv.push_back("--save");
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = filter ? filter : ""; *p; ++p) {
    if (*p == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part += *p;
    }
  }
  parts.push_back(part);
  // Parts are taken in pairs, description then patterns, and a last part without a partner is
  // dropped. "Images|*.png;*.bmp" gives "--file-filter=Images | *.png *.bmp".
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns = parts[i + 1];
    for (char& c : patterns)
      if (c == ';') c = ' ';
    argv.push_back("--file-filter=" + parts[i] + " | " + patterns);
  }
}

EngineString FileDialog(int32_t open, const EngineString& filter) {
  std::string folder;
  bool haveFolder = platform::GetCurrentFolder(folder);
  if (ScreenObject) ScreenObject->Window().HideWindowForDialog();
  std::string chosen;
  bool ok = false;
  if (platform::ProgramAvailable("zenity")) {
    std::vector<std::string> argv;
    BuildFileDialogArgs(open, filter.data, argv);
    int64_t code = -1;
    ok = platform::RunAndCapture(argv, chosen, &code) && code == 0;
  }
  // Folder and screen are restored before the result is looked at, so a cancelled dialog restores
  // them too.
  if (haveFolder) platform::SetCurrentFolder(folder.c_str());
  RestoreScreenAfterDialog();
  if (ok && !chosen.empty() && chosen.back() == '\n') chosen.pop_back();
  if (!ok || chosen.empty()) return EngineString("NO_FILE");
  for (char& c : chosen)
    if (c == '\\') c = '/';
  return EngineString(chosen.c_str());
}
