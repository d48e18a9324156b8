/*
 * Builds binary fixtures and gives a test its own folder under /tmp, with TMPDIR pointing there
 * while it runs. SetUp restarts the error log only after that switch, so LogSinceStart reads what
 * this test caused. TearDown withdraws the registered memory files, puts TMPDIR back and deletes
 * the folder.
 */
#include "render3d/mesh_testsupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "system/engine_log.h"
#include "system/memory_files.h"

Bytes DddHeader(double version, int32_t frames, int32_t palette, int32_t uvs) {
  Bytes b;
  b.U32(0x00C6B317).F64(version).I32(frames).I32(palette).I32(uvs);
  return b;
}

void MeshFileTest::SetUp() {
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/brindle-mesh-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  root = pattern;
  const char* tmp = getenv("TMPDIR");
  // Kept apart from the text, so TearDown can tell an unset TMPDIR from an empty one.
  hadTmp = tmp != nullptr;
  if (tmp) previousTmp = tmp;
  setenv("TMPDIR", root.c_str(), 1);
  RestartErrorLog();
}

void MeshFileTest::TearDown() {
  for (int i = 0; i < nameCount; ++i) WithdrawMemoryFile(names[i].c_str());
  if (hadTmp)
    setenv("TMPDIR", previousTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
  // With an error_code, a failed removal does not throw out of TearDown.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

void MeshFileTest::WriteFile(const std::string& name, const std::string& bytes) const {
  std::ofstream out(Path(name), std::ios::binary);
  out << bytes;
}

std::string MeshFileTest::ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string MeshFileTest::LogSinceStart() const {
  std::string log = ReadFile(ErrorLogPath());
  const std::string start = "Start new log...\n";
  if (log.rfind(start, 0) == 0) log.erase(0, start.size());
  return log;
}

std::string MeshFileTest::MemoryFile(const std::string& bytes) {
  auto block = NewMemoryBlock(int32_t(bytes.size()));
  if (!bytes.empty()) memcpy(block->bytes.get(), bytes.data(), bytes.size());
  std::string name = RegisterMemoryFile(block).c_str();
  if (nameCount < 64) names[nameCount++] = name;
  return name;
}
