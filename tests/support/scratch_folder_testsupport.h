// Test support: each test runs in a folder of its own, with TMPDIR, HOME and the XDG
// folders inside it, and leaves nothing behind.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

// Runs work in a forked child whose standard output goes to a file; the child ends when
// the work ends the process (or with code 99 when it returns). At its exit the child
// appends "code <LastErrorCode>\n" to its output.
struct ChildResult {
  int exitCode = -1;  // -1 when the child did not exit normally
  std::string output;
};
ChildResult RunInChild(const std::function<void()>& work);

class ScratchFolderTest : public ::testing::Test {
 public:
  static void WriteFile(const std::string& name, const std::string& bytes);
  static std::string ReadFile(const std::string& name);
  static bool Exists(const std::string& name);
  static void MakeFolder(const std::string& name);

 protected:
  void SetUp() override;
  void TearDown() override;

  // The scratch folder (absolute, no trailing '/').
  const std::string& Root() const { return root; }
  std::string Path(const std::string& relative) const { return root + "/" + relative; }

 private:
  std::string root;
  std::string previousFolder;
};
