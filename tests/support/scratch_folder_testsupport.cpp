/*
 * Gives a test its own folder tree, points the environment into it and moves the process to its
 * work folder, then moves back and deletes the tree. The current folder belongs to the whole
 * process, so relative names given to the static file helpers land in that work folder. Code that
 * ends the process goes through RunInChild, which forks, captures standard output in a temporary
 * file and returns it with the exit code.
 */
#include "tests/support/scratch_folder_testsupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/error_words.h"

void ScratchFolderTest::SetUp() {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  previousFolder = cwd;
  // Taken once, before any test points TMPDIR into its own folder.
  static const std::string outside = std::filesystem::temp_directory_path().string();
  std::string base = outside + "/brindle-test-XXXXXX";
  ASSERT_NE(mkdtemp(base.data()), nullptr);
  root = base;
  // Parents stand before their children, since mkdir makes one level at a time.
  for (const char* sub : {"tmp", "home", "home/.config", "home/.local", "home/.local/share", "work"}) {
    ASSERT_EQ(mkdir(Path(sub).c_str(), 0700), 0) << sub;
  }
  setenv("TMPDIR", Path("tmp").c_str(), 1);
  setenv("HOME", Path("home").c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
  setenv("XDG_CACHE_HOME", Path("home/.cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", Path("tmp").c_str(), 1);
  ASSERT_EQ(chdir(Path("work").c_str()), 0);
  LastErrorCode = 0;
}

void ScratchFolderTest::TearDown() {
  if (!previousFolder.empty()) {
    EXPECT_EQ(chdir(previousFolder.c_str()), 0);
  }
  if (!root.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  LastErrorCode = 0;
}

void ScratchFolderTest::WriteFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << name;
}

std::string ScratchFolderTest::ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ScratchFolderTest::Exists(const std::string& name) {
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  struct stat st;
  return lstat(name.c_str(), &st) == 0;
}

void ScratchFolderTest::MakeFolder(const std::string& name) { ASSERT_EQ(mkdir(name.c_str(), 0755), 0) << name; }

namespace {
void PrintCodeAtExit() {
  printf("code %d\n", int(LastErrorCode));
  fflush(stdout);
}
}  // namespace

ChildResult RunInChild(const std::function<void()>& work) {
  ChildResult result;
  char name[] = "/tmp/brindle-child-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) return result;
  close(fd);
  // Text still buffered at the fork would be copied into the child and could be printed twice.
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    if (!freopen(name, "w", stdout)) _exit(98);
    // Runs when work calls exit. The _exit below skips it, so work that returns gives 99 and no
    // code line.
    atexit(PrintCodeAtExit);
    work();
    fflush(stdout);
    _exit(99);
  }
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.output = ScratchFolderTest::ReadFile(name);
  unlink(name);
  return result;
}
