#include "system/saving.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/endings.h"
#include "platform/files.h"
#include "runtime/error_words.h"
#include "runtime/program_calls.h"
#include "system/engine_log.h"
#include "system/file_channels.h"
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

// A save keeps what it replaces: the permission bits and, where the process may give them,
// the owner and group, through every way the engine saves a file.
TEST_F(FailedSaves, KeepTheModeAndOwnerOfTheFileTheyReplace) {
  struct Way {
    const char* what;
    bool (*save)(const char* name);
  } ways[] = {
      {"the saving rule", [](const char* name) { return SaveFileReporting(name, "new", "the test file"); }},
      {"a write channel",
       [](const char* name) {
         if (!OpenFileChannel(2, EngineString(name), 0)) return false;
         ChannelWriteLine(2, EngineString("new"));
         CloseFileChannel(2);
         return LastErrorCode == 0;
       }},
  };
  const bool root = geteuid() == 0;
  for (const Way& w : ways) {
    for (mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0604)}) {
      SCOPED_TRACE(std::string(w.what) + " over mode " + std::to_string(mode));
      WriteFile("kept.ini", "old");
      ASSERT_EQ(chmod("kept.ini", mode), 0);
      // Another user's file that we may write: only the super-user can give it back to them.
      if (root) {
        ASSERT_EQ(chown("kept.ini", 4321, 4322), 0);
      }
      ASSERT_TRUE(w.save("kept.ini"));
      struct stat st;
      ASSERT_EQ(stat("kept.ini", &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
      if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
      }
      EXPECT_NE(ReadFile("kept.ini").find("new"), std::string::npos);
    }
  }
  // A new file is made as before: the usual mode less the umask.
  mode_t mask = umask(022);
  ASSERT_TRUE(SaveFileReporting("fresh.ini", "new", "the test file"));
  umask(mask);
  struct stat st;
  ASSERT_EQ(stat("fresh.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, mode_t(0644));
}

// A link is saved through: the file it names gets the bytes and the link stays a link. A
// dangling link gets its file made where it points.
TEST_F(FailedSaves, SaveThroughASymbolicLink) {
  MakeFolder("real");
  WriteFile("real/doc.ini", "old");
  ASSERT_EQ(chmod("real/doc.ini", 0600), 0);
  ASSERT_EQ(symlink("real/doc.ini", "doc.ini"), 0);
  ASSERT_EQ(symlink("doc.ini", "chain.ini"), 0);
  ASSERT_EQ(symlink("real/later.ini", "dangling.ini"), 0);
  for (const char* name : {"doc.ini", "chain.ini", "dangling.ini"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(SaveFileReporting(name, std::string("new through ") + name, "the test file"));
    struct stat st;
    ASSERT_EQ(lstat(name, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(name), std::string("new through ") + name);
  }
  EXPECT_EQ(ReadFile("real/doc.ini"), "new through chain.ini");
  struct stat st;
  ASSERT_EQ(stat("real/doc.ini", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, mode_t(0600));
  EXPECT_EQ(ReadFile("real/later.ini"), "new through dangling.ini");
  // A loop of links leads nowhere: the save fails and nothing is made.
  ASSERT_EQ(symlink("loop2.ini", "loop1.ini"), 0);
  ASSERT_EQ(symlink("loop1.ini", "loop2.ini"), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SaveFileReporting("loop1.ini", "x", "the test file"));
  testing::internal::GetCapturedStderr();
  struct stat loop;
  ASSERT_EQ(lstat("loop1.ini", &loop), 0);
  EXPECT_TRUE(S_ISLNK(loop.st_mode));
}

// A pipe (like a device) holds nothing a rename could keep: it is written in place and
// stays a pipe.
TEST_F(FailedSaves, APipeIsWrittenInPlace) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  // The reading end is open first, so the save's open finds a reader; the bytes wait in the
  // pipe's buffer.
  int reader = open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(SaveFileReporting("pipe", "through the pipe", "the test file"));
  char buffer[64] = {};
  ssize_t n = read(reader, buffer, sizeof buffer - 1);
  close(reader);
  EXPECT_EQ(std::string(buffer, n > 0 ? size_t(n) : 0), "through the pipe");
  struct stat st;
  ASSERT_EQ(lstat("pipe", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A child that must end by itself within `seconds`; killed and reported as -1 otherwise.
struct TimedChild {
  int exitCode = -1;
  double seconds = 0;
};
TimedChild RunWithin(double seconds, const std::function<void()>& work) {
  fflush(stdout);
  fflush(stderr);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    work();
    _exit(99);
  }
  TimedChild result;
  int status = 0;
  for (;;) {
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) {
      if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
      return result;
    }
    if (result.seconds > seconds) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A pipe whose reader never reads: a save gives up once nothing was taken for the write
// timeout, and tells it as a failed save of its kind. A channel write ends the program with
// its line (here with the default timeout, told well within 15 s); a write-back goes on.
TEST_F(FailedSaves, AStalledPipeIsGivenUpOnAndTold) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  int reader = open("pipe", O_RDONLY | O_NONBLOCK);  // opened, never read
  ASSERT_GE(reader, 0);
  TimedChild channel = RunWithin(20, [reader] {
    close(reader);
    freopen("channel-err.txt", "w", stderr);
    unsetenv("BRINDLE_SAVE_WRITE_TIMEOUT_MS");
    if (!OpenFileChannel(2, EngineString("pipe"), 0)) _exit(3);
    ChannelWriteBytes(2, EngineString(std::string(256 * 1024, 'x').c_str()));
  });
  EXPECT_EQ(channel.exitCode, 1);
  EXPECT_LT(channel.seconds, 15.0);
  EXPECT_GE(channel.seconds, 4.5);  // the default is some seconds, not a moment
  EXPECT_NE(ReadFile("channel-err.txt")
                .find("brindle: fatal: a write on file channel 2 failed: the pipe or device took no bytes for 5000 ms "
                      "(BRINDLE_SAVE_WRITE_TIMEOUT_MS) (error 0003 no such file)"),
            std::string::npos)
      << ReadFile("channel-err.txt");

  // Empty the pipe's buffer of what the channel left in it.
  char drain[65536];
  while (read(reader, drain, sizeof drain) > 0) {
  }
  TimedChild writeBack = RunWithin(20, [reader] {
    close(reader);
    freopen("ini-err.txt", "w", stderr);
    setenv("BRINDLE_SAVE_WRITE_TIMEOUT_MS", "200", 1);
    bool saved = SaveFileReporting("pipe", std::string(256 * 1024, 'k'), "the INI document");
    fflush(stderr);
    _exit(saved ? 2 : LastErrorCode == 3 ? 0 : 4);
  });
  close(reader);
  EXPECT_EQ(writeBack.exitCode, 0);
  EXPECT_LT(writeBack.seconds, 5.0);
  EXPECT_NE(ReadFile("ini-err.txt")
                .find("brindle: the INI document was not saved to " + Path("work/pipe") +
                      " (cannot write the file: the pipe or device took no bytes for 200 ms "
                      "(BRINDLE_SAVE_WRITE_TIMEOUT_MS)); the old file is kept"),
            std::string::npos)
      << ReadFile("ini-err.txt");
}

// A reader that reads, slower than the timeout in all but faster than it between reads,
// gets every byte.
TEST_F(FailedSaves, APipeWhoseReaderReadsGetsEveryByte) {
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  int reader = open("pipe", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string bytes(1 << 20, 0);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 31 + i / 4099);
  std::string got;
  std::thread drain([&] {
    char buffer[32768];
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < bytes.size() && std::chrono::steady_clock::now() < give_up) {
      ssize_t n = read(reader, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, size_t(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });
  setenv("BRINDLE_SAVE_WRITE_TIMEOUT_MS", "300", 1);
  ASSERT_TRUE(OpenFileChannel(2, EngineString("pipe"), 0));
  ChannelWriteBytes(2, EngineString::FromBytes(bytes.data(), int32_t(bytes.size())));
  CloseFileChannel(2);
  EXPECT_EQ(LastErrorCode, 0);
  unsetenv("BRINDLE_SAVE_WRITE_TIMEOUT_MS");
  drain.join();
  close(reader);
  EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes";
}

// A fatal ending in the middle of saves: a channel write that fails on a full disk while
// another channel holds a save of its own, and endings the engine does not start (a signal,
// a lost display) in the middle of both saves. Whether the ending runs the shutdown and the
// exit or ends at once, no temporary is left, and each old file stays as it was.
TEST_F(FailedSaves, AFatalEndingAbandonsEveryPendingSave) {
  struct Ending {
    const char* what;
    void (*handler)();  // the program's fatal handler
    void (*end)();      // after both saves have begun
  } endings[] = {
      {"a write on a full disk, without a program", nullptr, nullptr},
      {"a write on a full disk, a handler that ends at once", [] { _exit(1); }, nullptr},
      {"an ending without a program's calls", nullptr, [] { platform::EndFatally("the test ends it"); }},
      {"an ending that claims the end",
       nullptr,
       [] {
         if (platform::ClaimFatalEnding() == platform::FatalClaim::First) _exit(1);
       }},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.what);
    std::filesystem::remove_all("disk");
    MakeFolder("disk");
    const std::string disk = Path("work/disk");
    ChildResult r = RunInChild([disk, e] {
      // A small file system of its own where the child may mount one; else a file size limit
      // that the big write passes and nothing else does.
      const bool tmpfs = full_file_system::PrivateMounts() &&
                         mount("brindle-small", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0;
      full_file_system::WriteWhole(disk + "/big.bin", "old big");
      full_file_system::WriteWhole(disk + "/other.txt", "old other");
      fflush(stdout);
      pid_t saver = fork();
      if (saver == 0) {
        if (chdir(disk.c_str()) != 0) _exit(5);
        freopen("/dev/null", "w", stderr);
        if (!tmpfs) {
          signal(SIGXFSZ, SIG_IGN);
          rlimit limit{512 * 1024, 512 * 1024};
          setrlimit(RLIMIT_FSIZE, &limit);
        }
        ProgramCalls.fatalFailure = e.handler;
        if (!OpenFileChannel(2, EngineString("other.txt"), 0)) _exit(6);
        ChannelWriteLine(2, EngineString("new other"));
        if (!OpenFileChannel(3, EngineString("big.bin"), 0)) _exit(7);
        const std::string block(64 * 1024, 'b');
        ChannelWriteBytes(3, EngineString(block.c_str()));
        if (e.end) e.end();
        for (int i = 0; i < 32; ++i) ChannelWriteBytes(3, EngineString(block.c_str()));
        _exit(8);  // the disk took 2 MiB
      }
      int status = 0;
      waitpid(saver, &status, 0);
      printf("%s, saver exit %d\n", tmpfs ? "tmpfs" : "size limit", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(disk)) names.push_back(entry.path().filename());
      std::sort(names.begin(), names.end());
      for (const std::string& name : names)
        printf("%s [%.16s]\n", name.c_str(), ReadFile(disk + "/" + name).c_str());
      fflush(stdout);
      _exit(0);
    });
    EXPECT_EQ(r.exitCode, 0);
    const size_t how = r.output.find(", saver exit 1\n");
    ASSERT_NE(how, std::string::npos) << r.output;
    EXPECT_EQ(r.output.substr(how + 15), "big.bin [old big]\nother.txt [old other]\n");
  }
}

// A forked child holds the parent's table of saves, not its saves: its fatal ending
// leaves the parent's save under way alone.
TEST_F(FailedSaves, AChildsFatalEndingLeavesTheParentsSavesAlone) {
  WriteFile("kept.txt", "old");
  platform::PendingSave save;
  ASSERT_TRUE(platform::BeginSave("kept.txt", save));
  ASSERT_TRUE(platform::WriteSave(save, "new", 3));
  ChildResult r = RunInChild([] {
    freopen("/dev/null", "w", stderr);
    FatalFailure(kErrorOutOfBounds, "the child's own failure");
  });
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(platform::CommitSave(save)) << save.failure;
  EXPECT_EQ(ReadFile("kept.txt"), "new");
}

TEST_F(FailedSaves, ToldCausesAreBoundedAndMemoryNamesCountAsOne) {
  testing::internal::CaptureStderr();
  // The same damaged entry of an archive mounted again and again: a new memory name each time.
  for (int mount = 0; mount < 3; ++mount) {
    char name[64];
    snprintf(name, sizeof name, "mem://%8x.%8x", 100 + mount, 0x20 + mount);
    ReportAssetFailure("sound", name, "not a RIFF/WAVE file, or cut short");
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Count(err, "\n"), 1) << err;
  EXPECT_EQ(ToldCauseCount(), 1u);
  testing::internal::CaptureStderr();
  for (size_t i = 0; i < kToldCausesLimit + 50; ++i) ReportUserFailure("cause " + std::to_string(i));
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(size_t(Count(err, "\n")), kToldCausesLimit + 50);
  EXPECT_EQ(ToldCauseCount(), kToldCausesLimit);
  // The newest are still known; the oldest were forgotten and are told again.
  testing::internal::CaptureStderr();
  ReportUserFailure("cause " + std::to_string(kToldCausesLimit + 49));
  ReportUserFailure("cause 0");
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("cause " + std::to_string(kToldCausesLimit + 49) + " "), std::string::npos) << err;
  EXPECT_NE(err.find("brindle: cause 0 ("), std::string::npos) << err;
}

}  // namespace
