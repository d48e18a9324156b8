/*
 * Checks the commands against real child processes and a real stdin. For the dialog and the
 * document opener, small shell scripts placed first on PATH record the arguments they receive,
 * which shows both the command line built and how the output is read back. RunProgram is tested
 * with the system's own sh, and the console reader with a temporary file.
 */
#include "frame/system_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "system/program_objects.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// A folder on PATH with stand-ins for the desktop's programs; each writes its arguments,
// one a line, to args.txt.
struct FakeTools : ::testing::Test {
  std::string dir, oldPath;
  void SetUp() override {
    char tmpl[] = "/tmp/brindle-tools-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    const char* p = getenv("PATH");
    oldPath = p ? p : "";
    setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override {
    // The old PATH comes back before the cleanup, since a test may have left one on which rm can't
    // be found.
    setenv("PATH", oldPath.c_str(), 1);
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  // The arguments are written before the body runs, so they are recorded even when the body exits
  // at once. Each run overwrites the previous list.
  void Tool(const char* name, const std::string& body) {
    std::string path = dir + "/" + name;
    std::ofstream f(path);
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << dir << "/args.txt'\n" << body << "\n";
    f.close();
    chmod(path.c_str(), 0755);
  }
  std::string Args() { return ReadFile(dir + "/args.txt"); }
};

TEST_F(FakeTools, FileDialogOpenAndSave) {
  // After C++ and shell unescaping the script prints C:\data\a.png and a line feed; the dialog
  // must drop the line feed and turn the backslashes round.
  Tool("zenity", "printf 'C:\\\\data\\\\a.png\\n'");
  EngineString r = FileDialog(1, EngineString("Images|*.png;*.bmp|All|*.*"));
  EXPECT_STREQ(r.data, "C:/data/a.png");
  EXPECT_EQ(Args(), "--file-selection\n--file-filter=Images | *.png *.bmp\n--file-filter=All | *.*\n");
  r = FileDialog(0, EngineString("Text|*.txt"));
  EXPECT_STREQ(r.data, "C:/data/a.png");
  EXPECT_EQ(Args(), "--file-selection\n--save\n--file-filter=Text | *.txt\n");
}

TEST_F(FakeTools, FileDialogCancelledOrMissing) {
  Tool("zenity", "exit 1");
  EXPECT_STREQ(FileDialog(1, EngineString("All|*.*")).data, "NO_FILE");
  Tool("zenity", "exit 0");  // chose nothing
  EXPECT_STREQ(FileDialog(1, EngineString("All|*.*")).data, "NO_FILE");
  unlink((dir + "/zenity").c_str());
  // Removing the script isn't enough: a zenity in /usr/bin would still be found through the
  // fixture's PATH.
  setenv("PATH", dir.c_str(), 1);  // no zenity anywhere
  EXPECT_STREQ(FileDialog(1, EngineString("All|*.*")).data, "NO_FILE");
}

TEST_F(FakeTools, OpenDocumentUsesTheOpenerWithoutShell) {
  Tool("xdg-open", "");
  // With this flag set, OpenDocument would call the engine's shutdown and the program's end.
  EscapeEndsProgram = 0;
  // A shell would expand the variable and split at the semicolon; the opener gets it whole.
  OpenDocument(EngineString("-a b;$HOME.txt"));
  std::string args;
  // The opener runs in the background, so its argument file is polled, for about five seconds at
  // most. Until the file exists, Args returns an empty string.
  for (int i = 0; i < 500 && args.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    args = Args();
  }
  EXPECT_EQ(args, "./-a b;$HOME.txt\n");
  EscapeEndsProgram = 1;
}

TEST(RunProgram, ExitCodesAndFailure) {
  // The code column is 0 wherever nothing was waited for or started. A child killed by signal 9
  // reports 128 + 9 = 137. The "exit $#" rows count arguments after x, so the last of them sees
  // three: a"b, c d and e.
  struct Case {
    const char* command;
    double wait;
    double result;
    double code;
  } cases[] = {
      {"/bin/sh -c \"exit 3\"", 1.0, 1.0, 3.0},
      {"/bin/sh -c \"exit 3\"", 0.0, 1.0, 0.0},
      {"sh -c \"kill -9 $$\"", 1.0, 1.0, 137.0},
      // No shell splits the line: sh gets $0 = x and one argument "a;b c".
      {"\"/bin/sh\" -c \"exit $#\" x \"a;b c\"", 1.0, 1.0, 1.0},
      {"/bin/sh -c \"exit $#\" x a\\\"b \"c d\" e", 1.0, 1.0, 3.0},
      {"/no/such/program", 1.0, 0.0, 0.0},
      {"", 1.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    EngineString command(c.command);
    // Starting at -1 shows that RunProgram writes the code even when the start fails.
    double code = -1;
    EXPECT_EQ(RunProgram(command, c.wait, 1.0, &code), c.result) << c.command;
    EXPECT_EQ(code, c.code) << c.command;
    EXPECT_STREQ(command.data, c.command);
    EXPECT_GE(command.capacity, 1024u);
  }
}

// The 5000-byte line comes back as 4094 and then 906 bytes, the carriage return of the first line
// is kept, and the last line needs no line feed.
TEST(ConsoleLine, PiecesAndEnd) {
  char name[] = "/tmp/brindle-console-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::string long_line(5000, 'x');
  std::string content = "abc\r\n" + long_line + "\nlast";
  ASSERT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
  close(fd);
  ASSERT_NE(freopen(name, "r", stdin), nullptr);
  EXPECT_STREQ(ReadConsoleLine().data, "abc\r");
  EXPECT_EQ(std::string(ReadConsoleLine().data), std::string(4094, 'x'));
  EXPECT_EQ(std::string(ReadConsoleLine().data), std::string(906, 'x'));
  EXPECT_STREQ(ReadConsoleLine().data, "last");
  EXPECT_STREQ(ReadConsoleLine().data, "");
  unlink(name);
}

}  // namespace
