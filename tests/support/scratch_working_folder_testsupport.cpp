// Every unit test starts in an empty folder of its own, removed when the test ends: what a
// test writes by a relative name lands there, never in the build or the source tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Names the running test's folder to the processes it starts.
constexpr char kFolderVariable[] = "BRINDLE_UNIT_SCRATCH";

class ScratchWorkingFolder : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override {
    // A death test's child hears of no test events: it moved at its start (below).
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) Refuse("no current folder");
    previous = cwd;
    std::string base = (outside / "brindle-unit-XXXXXX").string();
    if (!mkdtemp(base.data())) Refuse(base.c_str());
    folder = base;
    if (chdir(folder.c_str()) != 0) Refuse(folder.c_str());
    setenv(kFolderVariable, folder.c_str(), 1);
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    if (folder.empty()) return;
    unsetenv(kFolderVariable);
    if (chdir(previous.c_str()) != 0) Refuse(previous.c_str());
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    folder.clear();
  }

 private:
  [[noreturn]] static void Refuse(const char* what) {
    fprintf(stderr, "no scratch folder for the test: %s\n", what);
    std::abort();
  }

  // Taken before any test points TMPDIR into a folder of its own.
  const std::filesystem::path outside = std::filesystem::temp_directory_path();
  std::string previous;
  std::string folder;
};

const bool installed = [] {
  // A death test's child is the test program started again in the folder the program
  // started in: it goes back to its parent's test folder.
  if (const char* folder = getenv(kFolderVariable)) {
    if (chdir(folder) != 0) {
      fprintf(stderr, "no scratch folder for the test: %s\n", folder);
      std::abort();
    }
  }
  ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchWorkingFolder);
  return true;
}();

}  // namespace
