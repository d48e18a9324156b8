/*
 * Exercises the engine log on a real file system. The fixture points TMPDIR at a fresh scratch
 * folder, so the log's private folder comes into being inside it, and the tests then read the log
 * back or prepare something hostile to it in advance. The log path is held in a static that
 * outlives a single test, so a refused folder has to clear it.
 */
#include "system/engine_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class EngineLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/brindle-log-XXXXXX";
    // mkdtemp writes the final name into tmpl itself, so base may be copied only after this call.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    base = tmpl;
    setenv("TMPDIR", base.c_str(), 1);
    privateFolder = base + "/brindle-" + std::to_string(geteuid());
    log = privateFolder + "/ErrorLog.txt";
  }
  void TearDown() override {
    unsetenv("TMPDIR");
    std::system(("rm -rf " + base).c_str());
  }
  // A log that cannot be opened reads as an empty string.
  std::string Contents() {
    std::ifstream in(log, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string base, privateFolder, log;
};

TEST_F(EngineLogTest, LinesAppendInOrderAndRestartDeletesTheOldLog) {
  RestartErrorLog();
  AppendErrorLog("first\n");
  AppendErrorLog(nullptr);
  // The percent signs must arrive unchanged: the text is data, not a format.
  AppendErrorLog("100% %s\n");
  AppendErrorLog("");
  EXPECT_EQ(Contents(), "Start new log...\nfirst\nNULL100% %s\n");
  EXPECT_EQ(std::string(ErrorLogPath()), log);
  struct stat st;
  ASSERT_EQ(stat(privateFolder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  RestartErrorLog();
  AppendErrorLog("second run\n");
  EXPECT_EQ(Contents(), "Start new log...\nsecond run\n");
}

TEST_F(EngineLogTest, EmptyTextCreatesTheFile) {
  AppendErrorLog("");
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(EngineLogTest, APlantedLinkInPlaceOfTheLogIsRefused) {
  RestartErrorLog();
  std::string victim = base + "/victim.txt";
  { std::ofstream(victim) << "keep"; }
  // The real log has to go first, because symlink fails on an existing name.
  unlink(log.c_str());
  ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
  AppendErrorLog("through the link\n");
  std::ifstream in(victim);
  std::string s;
  std::getline(in, s);
  EXPECT_EQ(s, "keep");
  // The next start removes the link and starts a real log.
  RestartErrorLog();
  struct stat st;
  ASSERT_EQ(lstat(log.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(EngineLogTest, APlantedLinkInPlaceOfThePrivateFolderIsRefused) {
  std::string elsewhere = base + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), privateFolder.c_str()), 0);
  RestartErrorLog();
  AppendErrorLog("line\n");
  struct stat st;
  EXPECT_NE(stat((elsewhere + "/ErrorLog.txt").c_str(), &st), 0);
  EXPECT_STREQ(ErrorLogPath(), "");
}

TEST_F(EngineLogTest, AFolderWithOpenBitsIsRefused) {
  ASSERT_EQ(mkdir(privateFolder.c_str(), 0777), 0);
  // The umask cuts the mode given to mkdir, so chmod sets the open bits for certain.
  chmod(privateFolder.c_str(), 0777);
  AppendErrorLog("line\n");
  struct stat st;
  EXPECT_NE(stat(log.c_str(), &st), 0);
}

TEST_F(EngineLogTest, AnEmptyFolderNamedLikeTheLogGoesAtRestart) {
  ASSERT_EQ(mkdir(privateFolder.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(log.c_str(), 0700), 0);
  RestartErrorLog();
  EXPECT_EQ(Contents(), "Start new log...\n");
}

}  // namespace
