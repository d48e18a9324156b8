// Test support: each test runs in a folder of its own, with TMPDIR, HOME and the XDG
// folders inside it, and leaves nothing behind.
#pragma once
#include <gtest/gtest.h>

#include <string>

class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The scratch folder (absolute, no trailing '/').
  const std::string& Root() const { return root; }
  std::string Path(const std::string& relative) const { return root + "/" + relative; }

  static void WriteFile(const std::string& name, const std::string& bytes);
  static std::string ReadFile(const std::string& name);
  static bool Exists(const std::string& name);
  static void MakeFolder(const std::string& name);

 private:
  std::string root;
  std::string previousFolder;
};
