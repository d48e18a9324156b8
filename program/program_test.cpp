/*
 * Checks the command line text, start-up, shutdown and the endings of the process by what they
 * leave behind: output on standard error and standard output, exit codes, the engine log and
 * global variables. Endings run inside EXPECT_EXIT, in a child process, so the globals they set
 * never reach the test process, which reads the files the child wrote once it has ended. The other
 * tests change the globals of this process, and several clear them again for the tests that
 * follow. ProgramTest points TMPDIR at a new folder for each test, and the engine log is expected
 * below it.
 */
#include "program/program.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "devices/sound_commands.h"
#include "frame/call_by_name.h"
#include "frame/commands_2d.h"
#include "frame/screen_grab_commands.h"
#include "frame/screen_object.h"
#include "render3d/commands_3d.h"
#include "runtime/data_items.h"
#include "runtime/engine_array.h"
#include "runtime/error_words.h"
#include "runtime/program_calls.h"
#include "system/engine_log.h"
#include "system/file_channels.h"
#include "system/user_notices.h"

namespace {

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison and not as an error here. Binary mode keeps the line ends as they were written.
std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Gives each test an empty folder, so a log found there was written by that test or by its child
// process.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/brindle-program-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base = tmpl;
    setenv("TMPDIR", base.c_str(), 1);
    log = base + "/brindle-" + std::to_string(geteuid()) + "/ErrorLog.txt";
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    std::system(("rm -rf " + base).c_str());
  }
  // No display, so no window can be made; nothing told yet; standard error captured.
  static void WithoutDisplay() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // SDL reads its choice of video driver from this variable, and a driver that needs no display
    // could still make a window.
    unsetenv("SDL_VIDEODRIVER");
    ForgetReportedFailures();
    // The capture stays open after the return: the caller must end it with GetCapturedStderr
    // before another capture can start.
    testing::internal::CaptureStderr();
  }
  std::string base, log;
};

// An argument gets quotes when it is empty or holds a space, and a quote inside it gets a
// backslash. A backslash before the closing quote is doubled, or it would escape that quote; the
// one in a\b stays single.
TEST(CommandLine, ArgumentsJoinAsWindowsWouldHoldThem) {
  struct Case {
    std::vector<const char*> args;
    const char* line;
  } cases[] = {
      {{"/opt/q/quarnelix"}, "/opt/q/quarnelix"},
      {{"prog", "a", "b c"}, "prog a \"b c\""},
      {{"prog", ""}, "prog \"\""},
      {{"prog", "say \"hi\""}, "prog \"say \\\"hi\\\"\""},
      {{"prog", "dir with space\\"}, "prog \"dir with space\\\\\""},
      {{"prog", "a\\b"}, "prog a\\b"},
  };
  for (auto& c : cases) {
    // The vector has no null pointer after its last argument, so the join must go by the count
    // alone.
    EngineString line = JoinCommandLine(int(c.args.size()), const_cast<char**>(c.args.data()));
    EXPECT_STREQ(line.data, c.line);
  }
  SetCommandLineText("x y");
  EXPECT_STREQ(GetCommandLineText().data, "x y");
}

// Start-up stops at the window but leaves the screen object behind, so ShutdownEngine still has
// work to do. The second call must add nothing to the log, which the exact comparison of the log's
// tail at the end shows.
TEST_F(ProgramTest, ShutdownRunsOnceAfterAFailedWindow) {
  WithoutDisplay();
  EXPECT_FALSE(AppInit(1, "caption"));
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(ScreenObject, nullptr);
  EXPECT_EQ(ScreenObject->Context().window, nullptr);
  // The terminal is told why, and where the log is.
  const size_t told = err.find("brindle: no display");
  ASSERT_NE(told, std::string::npos) << err;
  EXPECT_NE(err.find("(engine log: " + log + ")\n"), std::string::npos) << err;
  ShutdownEngine();
  EXPECT_EQ(ScreenObject, nullptr);
  EXPECT_EQ(QuitCallbackDone, 1);
  ShutdownEngine();
  std::string text = ReadAll(log);
  EXPECT_EQ(text.rfind("Start new log...\ntimer\nvane\nvane init\n", 0), 0u) << text;
  size_t failed = text.find("OGLV init [FAILED] - no window\n");
  EXPECT_NE(failed, std::string::npos) << text;
  // Nothing of the later start-up steps ran, and the shutdown ran once.
  EXPECT_EQ(text.find("Cptn"), std::string::npos) << text;
  // The 9 is the length of "brindle: ", so this cuts out the text between that prefix and the note
  // about the log. The same cause must stand in the log, right below the failed step.
  const std::string cause = err.substr(told + 9, err.find(" (engine log", told) - told - 9);
  EXPECT_EQ(text.substr(failed), "OGLV init [FAILED] - no window\n" + cause + "\nShut down BDL\nbdl is shut down\n");
}

// The code and the line are set to different values so that their order in the log can be told: 9
// is the error code, and an ErrorLine of 120 is logged as 119.
TEST_F(ProgramTest, DebugModeEndLogsTheErrorPosition) {
  EXPECT_EXIT(
      {
        freopen((base + "/stdout.txt").c_str(), "w", stdout);
        ProjectSettings.debugMode = 1;
        LastErrorCode = 9;
        ErrorLine = 120;
        CurrentLine = 0;
        CurrentModule = 0;
        EndProgram();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadAll(log), "-End On Line\n9\n119\n0\n0\n");
  EXPECT_EQ(ReadAll(base + "/stdout.txt"), "exit\n");
}

// Count the calls, so the test below can tell that the settings step ran once and the main program
// not at all.
int SettingsSteps = 0, MainRuns = 0;
void SmallSettings() {
  ++SettingsSteps;
  ProjectSettings.width = 320;
  ProjectSettings.height = 200;
  ProjectCaption().AssignCString("only started");
}
int CountedMain() { return ++MainRuns; }

// The error code and the frame rate are first set to values that start-up must replace: 9 becomes
// 0, and 0 becomes 60. The frame rate shows that the defaults are written before SmallSettings
// runs, since that routine does not name it.
TEST_F(ProgramTest, InitOnlyTakesTheDescriptionAndSaysWhetherTheEngineStarted) {
  WithoutDisplay();
  LastErrorCode = 9;
  ProjectSettings.frameRate = 0;
  const int started = ProgramInitOnly({.gameMainProgram = CountedMain, .applyProjectSettings = SmallSettings});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(started, 0);  // no display, no window
  EXPECT_EQ(SettingsSteps, 1);
  EXPECT_EQ(ProjectSettings.width, 320);
  EXPECT_EQ(ProjectSettings.frameRate, 60);  // what the settings step leaves keeps its default
  EXPECT_EQ(MainRuns, 0);  // only the start-up
  EXPECT_EQ(LastErrorCode, 0);
  EXPECT_EQ(InstalledProgram().gameMainProgram, CountedMain);
  EXPECT_EQ(ProgramCalls.endProgram, EndProgram);
  EXPECT_EQ(ReadAll(log).rfind("Start new log...\ntimer\nvane\nvane init\n", 0), 0u);
  // A failed start still leaves a screen object. It is removed here, and the description and the
  // calls are emptied, because later tests share these globals and one of them requires that no
  // screen object exists.
  ShutdownEngine();
  EXPECT_EQ(ScreenObject, nullptr);
  InstallProgramDescription({});
  ProgramCalls = ProgramCallTable{};
}

// The table is emptied first, so an entry filled by an earlier test cannot hide one that
// RegisterProgramCalls leaves out.
TEST(CallRegistration, StartUpFillsEveryCallUpward) {
  ProgramCalls = ProgramCallTable{};
  RegisterProgramCalls();
  const ProgramCallTable& t = ProgramCalls;
  const void* entries[] = {
      reinterpret_cast<const void*>(t.fatalFailure),    reinterpret_cast<const void*>(t.glContextVersion),
      reinterpret_cast<const void*>(t.glContextExtensions), reinterpret_cast<const void*>(t.pumpMessages),
      reinterpret_cast<const void*>(t.pollInput),       reinterpret_cast<const void*>(t.endKeysHeld),
      reinterpret_cast<const void*>(t.idleWaitStep),    reinterpret_cast<const void*>(t.leaveShadowPass),
      reinterpret_cast<const void*>(t.serviceMusic),    reinterpret_cast<const void*>(t.resetRenderer),
      reinterpret_cast<const void*>(t.queueTypedChar),  reinterpret_cast<const void*>(t.endProgram),
      reinterpret_cast<const void*>(t.shutdownEngine),  reinterpret_cast<const void*>(t.followWindow),
  };
  // With 14 pointers of 8 bytes both sides are 112. A call added to the table changes its size and
  // stops the build until it is listed above.
  static_assert(sizeof entries == sizeof(ProgramCallTable), "every entry of the table is checked");
  for (size_t i = 0; i < sizeof entries / sizeof entries[0]; ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i;
  EXPECT_EQ(t.fatalFailure, EndProgramFatal);
  EXPECT_EQ(t.endProgram, EndProgram);
  EXPECT_EQ(t.shutdownEngine, ShutdownEngine);
  ProgramCalls = ProgramCallTable{};
}

void FailInsideQuit() { FatalFailure(9); }

// Each child must leave exactly one "exit" on its standard output, so an ending that ran its steps
// twice would fail the comparison. The two children write to separate files.
TEST_F(ProgramTest, FatalFailuresEndWithCodeOneAndOneExit) {
  EXPECT_EXIT(
      {
        freopen((base + "/stdout.txt").c_str(), "w", stdout);
        ProgramCalls.fatalFailure = EndProgramFatal;
        FatalFailure(9);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadAll(base + "/stdout.txt"), "exit\n");
  // A failure while an END is under way ends the process at once, still with code 1.
  EXPECT_EXIT(
      {
        freopen((base + "/stdout2.txt").c_str(), "w", stdout);
        ProgramCalls.fatalFailure = EndProgramFatal;
        EndUnderWay = 1;
        FailInsideQuit();
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(ReadAll(base + "/stdout2.txt"), "exit\n");
}

void FailInQuitRoutine() { FatalFailure(kErrorOutOfData); }

// A fatal failure inside a fatal ending's own teardown (here the quit routine of the
// program) ends at once, and the ending is told once, by its first cause.
TEST_F(ProgramTest, AFailureInsideAFatalEndingIsNotToldAgain) {
  // The quit routine fails with a different error than the one that starts the ending, so the
  // message shows which cause was told. The pattern must match all of standard error, so a second
  // line about the missing data would fail the test.
  static const CallByNameEntry table[] = {{FailInQuitRoutine, "BDL_ON_QUIT"}, {nullptr, nullptr}};
  const std::string out = base + "/stdout.txt";
  EXPECT_EXIT(
      {
        freopen(out.c_str(), "w", stdout);
        ProgramDescription program;
        program.callByNameTable = table;
        InstallProgramDescription(program);
        ProgramCalls.fatalFailure = EndProgramFatal;
        FatalFailure(kErrorOutOfBounds);
      },
      ::testing::ExitedWithCode(1),
      ::testing::MatchesRegex("brindle: fatal: an array index out of bounds \\(error 0009 out of bounds\\); the "
                              "program ends with exit code 1 \\(engine log: [^)]*\\)\n"));
  EXPECT_EQ(ReadAll(out), "exit\n");
}

// Every ending other than END says what failed and its code, on standard error and in the
// engine log, before "exit" and code 1.
TEST_F(ProgramTest, EveryFatalEndingSaysWhatFailedAndItsCode) {
  struct Case {
    const char* what;
    void (*fail)();
    const char* cause;  // between "brindle: fatal: " and "; the program ends with exit code 1"
  } cases[] = {
      {"a channel write on a full disk",
       [] {
         // /dev/full takes an open and refuses every write: a disk with no room left.
         if (!OpenFileChannel(1, EngineString("/dev/full"), -1)) _exit(3);
         ChannelWriteLine(1, EngineString("score"));
       },
       "a write on file channel 1 failed: No space left on device (error 0003 no such file)"},
      {"an array larger than the budget",
       [] {
         setenv("BRINDLE_ARRAY_BUDGET_BYTES", "4096", 1);
         // The 100000 asked for become 100008 elements of 8 bytes, 800064 bytes in all, far over
         // the budget of 4096 set above.
         NumberArray numbers;
         DimNumberArray(numbers, 100000);
       },
       "out of memory: an array of 100008 elements of 8 bytes cannot be made (the budget is 4096 bytes, "
       "BRINDLE_ARRAY_BUDGET_BYTES) (error 0007 out of memory)"},
      {"a READ past the last DATA item",
       [] {
         DataSelectBlock(nullptr);
         double value = 0;
         DataReadNumber(value);
       },
       "a READ past the last DATA item (error 0020 out of data)"},
      {"a channel outside the table", [] { FileChannelPosition(12); },
       "file channel 12 is outside 0 to 7 (error 0007 out of memory)"},
  };
  // The exit codes tell the outcomes apart: 1 is the fatal ending, 2 a failure that returned to
  // its caller, and 3 a channel that could not be opened. Each child opens the output file with
  // "w", which empties it, so one name serves all the cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = base + "/stdout.txt";
    std::string line = std::string("brindle: fatal: ") + c.cause + "; the program ends with exit code 1 (engine log: " +
                       log + ")\n";
    EXPECT_EXIT(
        {
          freopen(out.c_str(), "w", stdout);
          RestartErrorLog();
          ProgramCalls.fatalFailure = EndProgramFatal;
          c.fail();
          _exit(2);  // the failure did not end the program
        },
        ::testing::ExitedWithCode(1), ::testing::Eq(line));
    EXPECT_EQ(ReadAll(out), "exit\n");
    std::string logged = ReadAll(log);
    EXPECT_NE(logged.find(std::string("fatal: ") + c.cause + "; the program ends with exit code 1\n"),
              std::string::npos)
        << logged;
  }
}

// Commands called while the engine is not running (here it never started) do nothing, each
// is told once, and those that load or save leave error 3 as a failed load or save does.
TEST(CommandsBeforeTheEngineStarted, AreToldOnceEachAndLoadsAndSavesFail) {
  // Tests in this process share the screen object, so one left by an earlier test would make the
  // commands below run against it.
  ASSERT_EQ(ScreenObject, nullptr);
  char folder[] = "/tmp/brindle-before-start-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("TMPDIR", folder, 1);
  ForgetReportedFailures();
  struct Case {
    const char* command;
    std::function<void()> call;
    // LastErrorCode after the calls; 0 means the command leaves the cleared code alone.
    int32_t error;
  } cases[] = {
      {"LoadSprite", [] { LoadSprite(EngineString("ship.png"), 1); }, kErrorNoSuchFile},
      {"LoadAnimation", [] { LoadAnimation(EngineString("ship.png"), 1, 8, 8); }, kErrorNoSuchFile},
      {"LoadFont", [] { LoadFont(EngineString("font.png"), 1); }, kErrorNoSuchFile},
      {"SaveScreenImage", [] { SaveScreenImage(EngineString("shot.bmp")); }, kErrorNoSuchFile},
      {"SaveSpriteImage", [] { SaveSpriteImage(EngineString("sprite.bmp"), 1); }, kErrorNoSuchFile},
      {"LoadBackgroundImage", [] { LoadBackgroundImage(EngineString("back.png")); }, kErrorNoSuchFile},
      {"LoadSoundSlot", [] { LoadSoundSlot(EngineString("boom.wav"), 1, 1); }, kErrorNoSuchFile},
      {"DrawSprite", [] { DrawSprite(1, 0, 0); }, 0},
      {"DrawLine", [] { DrawLine(0, 0, 9, 9, 0xFFFFFF); }, 0},
      {"PrintText", [] { PrintText(EngineString("hi"), 0, 0, 0); }, 0},
      {"PlaySoundSlot", [] { PlaySoundSlot(1, 0, 1); }, 0},
      {"Cmd3DLoadObject", [] { Cmd3DLoadObject(EngineString("ship.ddd"), 1); }, kErrorNoSuchFile},
      {"Cmd3DSaveObject", [] { Cmd3DSaveObject(EngineString("ship.ddd"), 1); }, kErrorNoSuchFile},
      {"Cmd3DBegin", [] { Cmd3DBegin(1, 100, 60); }, 0},
      {"Cmd3DStartObject", [] { Cmd3DStartObject(1); }, 0},
      {"Cmd3DDrawObject", [] { Cmd3DDrawObject(1, 0); }, 0},
      {"Cmd3DObjectHitsSphere", [] { Cmd3DObjectHitsSphere(1, 0, 1, 0, 0, 0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // Without this, the error 3 of one case would still be there in the next one, which may expect
    // 0.
    ClearLastErrorCode();
    testing::internal::CaptureStderr();
    c.call();
    c.call();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(LastErrorCode, c.error);
    const std::string line = std::string("brindle: ") + c.command + " was called while the engine is not running";
    // The message must open the captured text, and the search from position 1 skips its own
    // prefix, so it finds only a second message.
    EXPECT_EQ(err.rfind(line, 0), 0u) << err;
    EXPECT_EQ(err.find("brindle:", 1), std::string::npos) << "told more than once: " << err;
  }
  // Lets a later test that calls the same commands see them told afresh.
  ForgetReportedFailures();
  unsetenv("TMPDIR");
  std::system((std::string("rm -rf ") + folder).c_str());
}

// The value counts as true unless it equals zero: 0.5 is not cut down to 0, and NaN, which
// compares unequal to everything, switches the flag on.
TEST(ProgramState, EscapeFlagFollowsTheValue) {
  SetEscapeEndsProgram(0.5);
  EXPECT_EQ(EscapeEndsProgram, 1);
  SetEscapeEndsProgram(0);
  EXPECT_EQ(EscapeEndsProgram, 0);
  SetEscapeEndsProgram(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(EscapeEndsProgram, 1);
}

TEST(EscapeFlag, Getter) {
  SetEscapeEndsProgram(0.5);
  EXPECT_EQ(GetEscapeEndsProgram(), 1);
  SetEscapeEndsProgram(0);
  EXPECT_EQ(GetEscapeEndsProgram(), 0);
  // Leaves the flag on for whatever runs next in this process.
  SetEscapeEndsProgram(1);
}

}  // namespace
