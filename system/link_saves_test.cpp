// Saves through symbolic links, by the user who made them and against links that another
// user planted in a folder both may write. Every way the file services save: the saving
// rule, a write channel, an append channel and a copy.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/error_words.h"
#include "system/file_channels.h"
#include "system/file_system_commands.h"
#include "system/saving.h"
#include "system/user_notices.h"
#include "tests/support/scratch_folder_testsupport.h"

namespace {

EngineString S(const std::string& s) { return EngineString(s.c_str()); }

// Two users besides the super-user: one who plants links, one who saves.
constexpr uid_t kPlanter = 65534;
constexpr uid_t kOtherSaver = 65533;

struct Way {
  const char* what;
  bool appends;
  bool (*save)(const char* name, const std::string& bytes);
};

const Way kWays[] = {
    {"the saving rule", false,
     [](const char* name, const std::string& bytes) { return SaveFileReporting(name, bytes, "the test file"); }},
    {"a write channel", false,
     [](const char* name, const std::string& bytes) {
       if (!OpenFileChannel(2, S(name), 0)) return false;
       ChannelWriteBytes(2, S(bytes));
       CloseFileChannel(2);
       return LastErrorCode == 0;
     }},
    {"an append channel", true,
     [](const char* name, const std::string& bytes) {
       if (!OpenFileChannel(2, S(name), -1)) return false;
       ChannelWriteBytes(2, S(bytes));
       CloseFileChannel(2);
       return LastErrorCode == 0;
     }},
    {"a copy", false,
     [](const char* name, const std::string& bytes) {
       FILE* f = fopen("copy-source.bin", "wb");
       if (!f) return false;
       fwrite(bytes.data(), 1, bytes.size(), f);
       fclose(f);
       CopyFilePath(S("copy-source.bin"), S(name));
       unlink("copy-source.bin");
       return LastErrorCode == 0;
     }},
};

// What a child that ran as another user said: its exit code, what it printed and what
// reached its standard error.
struct Outcome {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string ReadAllOf(FILE* f) {
  std::string text;
  rewind(f);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  return text;
}

// Runs `work` in a forked child inside `folder` as `uid` (the super-user stays itself), so
// that the test process keeps its own user. The child prints what `work` returns.
Outcome RunAs(uid_t uid, const std::string& folder, const std::function<std::string()>& work) {
  Outcome outcome;
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  if (!out || !err) return outcome;
  fflush(stdout);
  fflush(stderr);
  pid_t child = fork();
  if (child == 0) {
    dup2(fileno(out), 1);
    dup2(fileno(err), 2);
    if (chdir(folder.c_str()) != 0) _exit(97);
    if (uid != 0 && (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(98);
    ForgetReportedFailures();
    LastErrorCode = 0;
    std::string said = work();
    fwrite(said.data(), 1, said.size(), stdout);
    fflush(stdout);
    fflush(stderr);
    _exit(0);
  }
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  outcome.out = ReadAllOf(out);
  outcome.err = ReadAllOf(err);
  fclose(out);
  fclose(err);
  return outcome;
}

struct Entry {
  bool exists = false;
  bool link = false;
  bool folder = false;
  uid_t owner = 0;
  mode_t mode = 0;
  std::string linkText;
  std::string bytes;
  bool operator==(const Entry&) const = default;
};

Entry Look(const std::string& name) {
  Entry e;
  struct stat st;
  if (lstat(name.c_str(), &st) != 0) return e;
  e.exists = true;
  e.link = S_ISLNK(st.st_mode);
  e.folder = S_ISDIR(st.st_mode);
  e.owner = st.st_uid;
  e.mode = st.st_mode & 07777;
  if (e.link) {
    char text[1024];
    ssize_t n = readlink(name.c_str(), text, sizeof text);
    e.linkText.assign(text, n > 0 ? size_t(n) : 0);
  } else if (!e.folder) {
    e.bytes = ScratchFolderTest::ReadFile(name);
  }
  return e;
}

std::string Describe(const Entry& e) {
  if (!e.exists) return "missing";
  if (e.link) return "link of " + std::to_string(e.owner) + " to " + e.linkText;
  if (e.folder) return "folder of " + std::to_string(e.owner) + " mode " + std::to_string(e.mode);
  return "file of " + std::to_string(e.owner) + " mode " + std::to_string(e.mode) + " [" + e.bytes + "]";
}
void PrintTo(const Entry& e, std::ostream* os) { *os << Describe(e); }

// Makes `name` a link to `to` as `uid`: the link then belongs to that user.
void LinkAs(uid_t uid, const std::string& folder, const std::string& to, const std::string& name) {
  Outcome o = RunAs(uid, folder, [&] { return symlink(to.c_str(), name.c_str()) == 0 ? "" : "symlink failed"; });
  ASSERT_EQ(o.exitCode, 0);
  ASSERT_EQ(o.out, "") << name;
}

// A file of `uid` with mode 0600.
void FileOf(uid_t uid, const std::string& name, const std::string& bytes) {
  ScratchFolderTest::WriteFile(name, bytes);
  ASSERT_EQ(chown(name.c_str(), uid, uid), 0);
  ASSERT_EQ(chmod(name.c_str(), 0600), 0);
}

class LinkSaves : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    ForgetReportedFailures();
  }
  void TearDown() override {
    CloseFileChannel(2);
    ScratchFolderTest::TearDown();
  }
  // A folder every user may write, where each may remove only their own entries, like /tmp.
  std::string SharedFolder(const std::string& name, uid_t owner) {
    std::string folder = Path("work/" + name);
    EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
    EXPECT_EQ(chown(folder.c_str(), owner, owner), 0);
    EXPECT_EQ(chmod(folder.c_str(), 01777), 0);
    return folder;
  }
};

// The saver's own links, and links the folder's owner made, are saved through as before:
// the link stays, the file it names gets the bytes and keeps its mode; a dangling link gets
// its file made where it points.
TEST_F(LinkSaves, TheSaversOwnLinksAreSavedThrough) {
  const bool root = geteuid() == 0;
  struct Setting {
    const char* what;
    uid_t saver;
    uid_t linker;       // who makes the links
    uid_t folderOwner;  // kPlanter's folder is shared; 0 with linker 0 is the test's own folder
    bool shared;
  } settings[] = {
      {"a private folder", 0, 0, 0, false},
      {"a shared folder, the saver's links", 0, 0, 0, true},
      {"a shared folder, another saver's links", kOtherSaver, kOtherSaver, 0, true},
      {"a shared folder, its owner's links", kOtherSaver, kPlanter, kPlanter, true},
      {"a shared folder, its owner's links, saved by the super-user", 0, kPlanter, kPlanter, true},
  };
  int n = 0;
  for (const Setting& s : settings) {
    if (!root && (s.shared || s.saver != 0)) continue;  // other users need the super-user
    for (const Way& w : kWays) {
      SCOPED_TRACE(std::string(s.what) + ", " + w.what);
      std::string folder = "case" + std::to_string(n++);
      if (s.shared) {
        folder = SharedFolder(folder, s.folderOwner);
      } else {
        MakeFolder(folder);
        folder = Path("work/" + folder);
      }
      FileOf(s.saver, folder + "/real.ini", "old");
      LinkAs(s.linker, folder, "real.ini", "doc.ini");
      LinkAs(s.linker, folder, "doc.ini", "chain.ini");
      LinkAs(s.linker, folder, "later.ini", "dangling.ini");
      const Entry links[] = {Look(folder + "/doc.ini"), Look(folder + "/chain.ini"), Look(folder + "/dangling.ini")};
      Outcome o = RunAs(s.saver, folder, [&] {
        std::string said;
        for (const char* name : {"doc.ini", "chain.ini", "dangling.ini"})
          said += std::string(name) + (w.save(name, std::string("+") + name) ? " saved\n" : " failed\n");
        return said;
      });
      EXPECT_EQ(o.exitCode, 0);
      EXPECT_EQ(o.out, "doc.ini saved\nchain.ini saved\ndangling.ini saved\n") << o.err;
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(Look(folder + "/doc.ini"), links[0]);
      EXPECT_EQ(Look(folder + "/chain.ini"), links[1]);
      EXPECT_EQ(Look(folder + "/dangling.ini"), links[2]);
      Entry real = Look(folder + "/real.ini");
      EXPECT_EQ(real.bytes, w.appends ? "old+doc.ini+chain.ini" : "+chain.ini");
      EXPECT_EQ(real.mode, mode_t(0600));
      EXPECT_EQ(real.owner, s.saver);
      Entry later = Look(folder + "/later.ini");
      EXPECT_EQ(later.bytes, "+dangling.ini");
      EXPECT_EQ(later.owner, s.saver);
    }
  }
}

// Every entry of a folder, each as Look sees it, in name order.
std::vector<std::pair<std::string, Entry>> Listing(const std::string& folder) {
  std::vector<std::pair<std::string, Entry>> entries;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    entries.emplace_back(e.path().filename().string(), Look(e.path().string()));
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return entries;
}

std::string Describe(const std::vector<std::pair<std::string, Entry>>& listing) {
  std::string text;
  for (const auto& [name, e] : listing) text += name + ": " + Describe(e) + "\n";
  return text;
}

// A link that neither the saver nor the folder's owner made, in a folder every user may
// write: the save is refused and told, whoever saves (the super-user too), and neither the
// link nor anything it names changes. The same for a name that is a link only when letter
// case is ignored, whoever made it: a new name never lands on it.
TEST_F(LinkSaves, PlantedLinksAreRefusedAndTold) {
  if (geteuid() != 0) GTEST_SKIP() << "planting links as another user needs the super-user";
  struct Case {
    const char* what;
    const char* target;  // the name saved, in the shared folder
    const char* shown;   // the file the told line names: an existing one as found on disk
    const char* reason;  // in the told line, after "(refused: "
    bool planted;        // false: the saver's own links
  } cases[] = {
      {"a link to the saver's file", "game.ini", "game.ini", "game.ini is a link of another user", true},
      {"a link in another case", "game.ini", "GAME.INI", "the name is the link GAME.INI", true},
      {"a dangling link", "made.ini", "made.ini", "made.ini is a link of another user", true},
      {"a folder link on the way", "sub/game.ini", "sub/game.ini", "sub is a link of another user", true},
      {"the saver's link to a planted one", "own.ini", "own.ini", "game.ini is a link of another user", true},
      {"the saver's own link in another case", "game.ini", "GAME.INI", "the name is the link GAME.INI", false},
  };
  int n = 0;
  for (uid_t saver : {uid_t(0), kOtherSaver}) {
    for (const Case& c : cases) {
      for (const Way& w : kWays) {
        SCOPED_TRACE(std::string(c.what) + ", saved by " + std::to_string(saver) + " through " + w.what);
        const std::string folder = SharedFolder("case" + std::to_string(n++), 0);
        const uid_t linker = c.planted ? kPlanter : saver;
        FileOf(saver, folder + "/victim.txt", "private");
        ASSERT_EQ(mkdir((folder + "/mine").c_str(), 0700), 0);
        ASSERT_EQ(chown((folder + "/mine").c_str(), saver, saver), 0);
        if (std::string(c.what) == "a link in another case" || !c.planted) {
          LinkAs(linker, folder, "victim.txt", "GAME.INI");
        } else {
          LinkAs(kPlanter, folder, "victim.txt", "game.ini");
          LinkAs(kPlanter, folder, "made.txt", "made.ini");
          LinkAs(kPlanter, folder, "mine", "sub");
          LinkAs(saver, folder, "game.ini", "own.ini");
        }
        const auto before = Listing(folder), mineBefore = Listing(folder + "/mine");
        Outcome o = RunAs(saver, folder, [&] {
          bool saved = w.save(c.target, "[S]\r\nk=v\r\n");
          return std::string(saved ? "saved" : "refused") + " code " + std::to_string(LastErrorCode);
        });
        EXPECT_EQ(o.exitCode, 0);
        EXPECT_EQ(o.out, "refused code 3");
        EXPECT_EQ(Describe(Listing(folder)), Describe(before));
        EXPECT_EQ(Describe(Listing(folder + "/mine")), Describe(mineBefore));
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.err.rfind("brindle: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(" was not saved to " + folder + "/" + c.shown + " (refused: " + c.reason), std::string::npos)
            << o.err;
      }
    }
  }
}

}  // namespace
