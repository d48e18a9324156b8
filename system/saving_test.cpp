#include "system/saving.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/error_words.h"
#include "system/engine_log.h"
#include "system/ini_document.h"
#include "system/line_file_cache.h"
#include "system/program_objects.h"
#include "system/media_archive.h"
#include "tests/support/scratch_folder_testsupport.h"
#include "system/user_notices.h"
#include "tests/support/full_file_system_testsupport.h"

namespace {

class FailedSaves : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    ForgetReportedFailures();
    RestartErrorLog();
  }
  static std::string Log() { return ReadFile(ErrorLogPath()); }
};

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// Each a real failure that the super-user meets too: a target marked read-only, and a
// folder that is a regular file.
TEST_F(FailedSaves, KeepTheOldFileAndSayWhy) {
  WriteFile("ro.txt", "old");
  ASSERT_EQ(chmod("ro.txt", 0444), 0);
  WriteFile("plain", "a file, not a folder");
  struct Case {
    const char* target;
    const char* why;
  } cases[] = {{"ro.txt", "Permission denied"}, {"plain/x.txt", "Not a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    LastErrorCode = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SaveFileReporting(c.target, "new", "the test file"));
    EXPECT_FALSE(SaveFileReporting(c.target, "new", "the test file"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(LastErrorCode, 3);
    // Told once on the terminal, with the cause and the log's place; logged each time.
    EXPECT_EQ(Count(err, "\n"), 1) << err;
    EXPECT_EQ(err.rfind("brindle: the test file was not saved to ", 0), 0u) << err;
    EXPECT_NE(err.find(std::string(c.target) + " ("), std::string::npos) << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
    EXPECT_NE(err.find("(engine log: " + std::string(ErrorLogPath()) + ")"), std::string::npos) << err;
    EXPECT_EQ(Count(Log(), std::string(c.target) + " (" + "cannot create the file"), 2);
  }
  EXPECT_EQ(ReadFile("ro.txt"), "old");
  EXPECT_EQ(ReadFile("plain"), "a file, not a folder");
}

// The same rule for the write-backs, on a file system with no room left: each reports, keeps
// the old file and goes on; the program is not ended.
TEST_F(FailedSaves, WriteBacksOnAFullFileSystem) {
  MakeFolder("full");
  std::string full = Path("work/full");
  ChildResult r = RunInChild([full] {
    std::string how = full_file_system::MakeFull(full, {{"doc.ini", "[s]\r\nk=old\r\n"}, {"lines.txt", "old\r\n"}});
    freopen("err.txt", "w", stderr);
    DataArchive = CreateArchiveHandle();
    IniOpen(EngineString((full + "/doc.ini").c_str()));
    IniPut(EngineString("s"), EngineString("k"), EngineString(std::string(200, 'n').c_str()));
    LastErrorCode = 0;
    bool ini = GetIniDocument().WriteBack();
    printf("ini %d code %d\n", int(ini), int(LastErrorCode));
    LineFilePut((full + "/lines.txt").c_str(), 40, EngineString("new"));
    LastErrorCode = 0;
    LineFileCacheAtExit();
    printf("lines code %d\n", int(LastErrorCode));
    printf("how %s\n", how.c_str());
    FILE* f = fopen((full + "/doc.ini").c_str(), "rb");
    char kept[64] = {};
    if (f) fclose((fread(kept, 1, sizeof kept - 1, f), f));
    printf("ini kept [%s]\n", kept);
    f = fopen((full + "/lines.txt").c_str(), "rb");
    char lines[64] = {};
    if (f) fclose((fread(lines, 1, sizeof lines - 1, f), f));
    printf("lines kept [%s]\n", lines);
    GetIniDocument().Clear();
    fflush(stdout);
    fflush(stderr);
    _exit(0);
  });
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("ini 0 code 3\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("lines code 3\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("ini kept [[s]\r\nk=old\r\n]"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("lines kept [old\r\n]"), std::string::npos) << r.output;
  std::string err = ReadFile("err.txt");
  EXPECT_NE(err.find("brindle: the INI document was not saved to " + full + "/doc.ini"), std::string::npos) << err;
  EXPECT_NE(err.find("brindle: the line file was not saved to " + full + "/lines.txt"), std::string::npos) << err;
  if (r.output.find("how tmpfs") != std::string::npos)
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  else
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
}

TEST_F(FailedSaves, NoticesSayEachCauseOnceBesideEveryLogLine) {
  testing::internal::CaptureStderr();
  ReportAssetFailure("sound", "Media/hit.wav", "not a RIFF/WAVE file, or cut short");
  ReportAssetFailure("sound", "Media/hit.wav", "not a RIFF/WAVE file, or cut short");
  ReportAssetFailure("sound", "Media/hurt.wav", "missing or unreadable");
  std::string err = testing::internal::GetCapturedStderr();
  std::string log = ErrorLogPath();
  EXPECT_EQ(err, "brindle: sound: cannot load Media/hit.wav: not a RIFF/WAVE file, or cut short (engine log: " + log +
                     ")\nbrindle: sound: cannot load Media/hurt.wav: missing or unreadable (engine log: " + log + ")\n");
  std::string text = ScratchFolderTest::ReadFile(log);
  EXPECT_EQ(Count(text, "sound: cannot load Media/hit.wav: not a RIFF/WAVE file, or cut short\n"), 2);
  EXPECT_EQ(Count(text, "sound: cannot load Media/hurt.wav: missing or unreadable\n"), 1);
}

}  // namespace
