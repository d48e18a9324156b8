/*
 * Tests the platform keys, the locale tables, the GL command answers and the environment
 * functions, partly against the running system and partly with fixed inputs. The fixture saves the
 * locale and time zone variables before a test and restores them afterwards together with the
 * clock, so the tests do not depend on their order for these. Folder tests expect paths below the
 * scratch folder. The GL test makes a real context through SDL, first leaves ProgramCalls unfilled
 * and then registers its own functions there.
 */
#include "system/platform_info.h"

#include <SDL.h>
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "runtime/error_words.h"
#include "runtime/program_calls.h"
#include "system/user_notices.h"
#include "tests/support/scratch_folder_testsupport.h"

namespace {

class PlatformInfoTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG", "TZ"}) {
      const char* old = getenv(v);
      // Records whether the variable existed, since an empty value and an unset variable must be
      // restored differently.
      saved.push_back({v, old ? std::string(old) : std::string(), old != nullptr});
    }
  }
  void TearDown() override {
    for (const Saved& s : saved) {
      if (s.set)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
    // Makes the C library read the restored TZ; otherwise it could go on using the zone of the
    // last test.
    tzset();
    SetPlatformClock(nullptr);
    ScratchFolderTest::TearDown();
  }
  // The copy into std::string is made before the temporary answer is destroyed, so no pointer into
  // it escapes.
  static std::string Info(const char* key) { return Ask(key).data; }
  // PlatformInfo rewrites its key, so the literal is first copied into a string that may be
  // changed.
  static EngineString Ask(const char* key) {
    EngineString k(key);
    return PlatformInfo(k);
  }

 private:
  // The name points at a string literal from SetUp and so outlives the test; the value has to be a
  // copy, because setenv may replace the text that getenv returned.
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved;
};

// Turns the eight hex digits back into the masked word. The first pair is the lowest byte, so the
// pairs are read from the last to the first: "8D2F1F7F" gives 0x7F1F2F8D.
uint32_t DecodeId(const EngineString& text) {
  EXPECT_EQ(text.length, 8);
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint32_t(strtoul(std::string(text.data + 2 * i, 2).c_str(), nullptr, 16));
  return v;
}

TEST_F(PlatformInfoTest, FixedKeysAndTheKeyUpperCasedInPlace) {
  EXPECT_EQ(Info(""), "LINUX");
  for (const char* spelling : {"device", "Device", "DEVICE"}) {
    EngineString key(spelling);
    EXPECT_STREQ(PlatformInfo(key).data, "DESKTOP");
    EXPECT_STREQ(key.data, "DEVICE");
  }
  // This test installs no program description, so these are the values InstalledProgram has
  // without one, the leading space of the host id included.
  EXPECT_EQ(Info("compiled"), "Jan 01 2000-00:00:00");
  EXPECT_EQ(Info("HostId"), " 0000000");
  EXPECT_EQ(Info("VERSION"), "000.000");
  // Near misses as well as nonsense: one letter too many, a missing colon, a trailing space, and a
  // byte that is negative where char is signed.
  for (const char* unknown : {"DEVICES", "GLEXT", "TEMP ", "nothing", "\xe9"}) EXPECT_EQ(Info(unknown), "NO_DATA") << unknown;
  // An unknown key is an ordinary answer and must not leave an error code behind.
  EXPECT_EQ(LastErrorCode, 0);
}

TEST_F(PlatformInfoTest, MachineIdFromTheRootFileSystem) {
  struct statvfs st;
  ASSERT_EQ(statvfs("/", &st), 0);
  EngineString id = Ask("id");
  // The real id differs between machines, so it is compared with the same conversion of what
  // statvfs reports, not with a fixed text.
  EXPECT_STREQ(id.data, MachineIdText(true, uint64_t(st.f_fsid)).data);
  for (int i = 0; i < id.length; ++i) EXPECT_TRUE(isdigit(id.data[i]) || (id.data[i] >= 'A' && id.data[i] <= 'F'));
  // The halves are folded, the mask cancels between two ids, bytes run low to high.
  uint32_t a = DecodeId(MachineIdText(true, 0x12345678u));
  // The upper half is 1 and the lower half 0x12345679, which fold to 0x12345678, the id used for
  // a.
  uint32_t b = DecodeId(MachineIdText(true, 0x0000000100000001ull ^ 0x12345678u));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a ^ DecodeId(MachineIdText(true, 0x00FF00FFu)), 0x12345678u ^ 0x00FF00FFu);
  // No id, or a zero one, gives the fixed initial value.
  EXPECT_STREQ(MachineIdText(false, 0x1234).data, MachineIdText(true, 0).data);
  // Equal halves cancel to zero, so this nonzero id must also give the fixed value.
  EXPECT_STREQ(MachineIdText(true, 0xABCD0000ABCD0000ull).data, MachineIdText(false, 0).data);
}

int64_t FixedClock() { return 1328256300; }  // 2012-02-03 08:05:00 UTC

TEST_F(PlatformInfoTest, TimeFromAnInjectedClock) {
  SetPlatformClock(FixedClock);
  // POSIX zone texts count hours west of UTC as positive. "CET-1" is therefore one hour ahead and
  // shows 09:05, while "EST5" is five behind and shows 03:05.
  setenv("TZ", "CET-1", 1);
  EXPECT_EQ(Info("time"), "2012-02-03 09:05:00");
  EXPECT_EQ(Info("UTCTIME"), "2012-02-03 08:05:00");
  // No tzset follows the change, so the conversion itself has to take up the new zone.
  setenv("TZ", "UTC0", 1);
  EXPECT_EQ(Info("TIME"), "2012-02-03 08:05:00");
  setenv("TZ", "EST5", 1);
  EXPECT_EQ(Info("TIME"), "2012-02-03 03:05:00");
  EXPECT_EQ(DateTimeText(0, true).data, std::string("1970-01-01 00:00:00"));
  // 951782400 is midnight UTC on 2000-02-29; 86399 seconds later is the last second of that leap
  // day.
  EXPECT_EQ(DateTimeText(951782400 + 86399, true).data, std::string("2000-02-29 23:59:59"));
}

TEST_F(PlatformInfoTest, Battery) {
  std::string b = Info("battery");
  ASSERT_FALSE(b.empty());
  // The charge of the machine running the test is unknown, so only the form and range are checked
  // here; exact values go through BatteryText below.
  for (char c : b) EXPECT_TRUE(isdigit(c)) << b;
  int v = atoi(b.c_str());
  EXPECT_GE(v, 0);
  EXPECT_LE(v, 100);
  struct Case { int percent; const char* text; } cases[] = {{-1, "100"}, {150, "100"}, {100, "100"}, {42, "42"}, {0, "0"}};
  for (const Case& c : cases) EXPECT_STREQ(BatteryText(c.percent).data, c.text) << c.percent;
}

TEST_F(PlatformInfoTest, LocaleFromTheEnvironment) {
  // Each row holds LC_ALL, LC_MESSAGES, LANG and the expected code. "en_US" gives "uk" and "en_GB"
  // gives "us" because the table assigns 0x0409 and 0x0809 that way. The last rows check
  // precedence: an empty text is passed over, but "C" is not.
  struct Case { const char* lcAll; const char* lcMessages; const char* lang; const char* code; } cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "de"},      {nullptr, nullptr, "de_AT@euro", "de"},
      {nullptr, nullptr, "el_GR.UTF-8", "gr"},      {nullptr, nullptr, "en_US.UTF-8", "uk"},
      {nullptr, nullptr, "en_GB.UTF-8", "us"},      {nullptr, nullptr, "en", "uk"},
      {nullptr, nullptr, "en_IN", "us"},            {nullptr, nullptr, "zh_TW.UTF-8", "ch"},
      {nullptr, nullptr, "zh_CN.GB18030", "ch"},    {nullptr, nullptr, "zh_HK.UTF-8", "zh"},
      {nullptr, nullptr, "zh_SG", "zh"},            {nullptr, nullptr, "sr_RS", "sr"},
      {nullptr, nullptr, "sr_RS@latin", "sr"},      {nullptr, nullptr, "hr_HR.UTF-8", "hr"},
      {nullptr, nullptr, "ja_JP.eucJP", "jp"},      {nullptr, nullptr, "pt_BR", "pt"},
      {nullptr, nullptr, "es_US", "us"},            {nullptr, nullptr, "es_PR", "es"},
      {nullptr, nullptr, "fr_CA", "fr"},            {nullptr, nullptr, "nb_NO.UTF-8", "no"},
      {nullptr, nullptr, "nn_NO", "no"},            {nullptr, nullptr, "uk_UA.UTF-8", "uk"},
      {nullptr, nullptr, "ar_EG", "ar"},            {nullptr, nullptr, "ar_QA", "ar"},
      {nullptr, nullptr, "he_IL", "he"},            {nullptr, nullptr, "id_ID", "in"},
      {nullptr, nullptr, "uz_UZ@cyrillic", "uz"},   {nullptr, nullptr, "sv_FI", "sv"},
      {nullptr, nullptr, "ga_IE", "us"},            {nullptr, nullptr, "C", "us"},
      {nullptr, nullptr, "POSIX", "us"},            {nullptr, nullptr, "C.UTF-8", "us"},
      {nullptr, nullptr, nullptr, "us"},            {nullptr, nullptr, "xx_YY", "us"},
      {"fr_FR.UTF-8", "de_DE", "it_IT", "fr"},      {"", "de_DE", "it_IT", "de"},
      {nullptr, "", "it_IT", "it"},                 {"C", "de_DE", "it_IT", "us"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(LocaleCodeOfEnvironment(c.lcAll, c.lcMessages, c.lang), c.code)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
    // A null entry must remove the variable, or a value from the row before would still be seen by
    // the key.
    auto put = [](const char* name, const char* v) {
      if (v)
        setenv(name, v, 1);
      else
        unsetenv(name);
    };
    put("LC_ALL", c.lcAll);
    put("LC_MESSAGES", c.lcMessages);
    put("LANG", c.lang);
    // The same row again through the real environment, which also checks that the three variables
    // are passed in the right order.
    EXPECT_EQ(Info("locale"), c.code);
  }
  // The table itself.
  struct Id { uint16_t id; const char* code; } ids[] = {
      {0x0407, "de"}, {0x0408, "gr"}, {0x0409, "uk"}, {0x0809, "us"}, {0x0417, "us"}, {0x3409, "us"},
      {0x4001, "ar"}, {0x4401, "us"}, {0x500A, "es"}, {0x540A, "us"}, {0x041A, "hr"}, {0x0C1A, "sr"},
      {0x0457, "kn"}, {0x044B, "ka"}, {0x0000, "us"}};
  // The ids include both sides of a range end: 0x4001 is the last "ar" row and 0x4401, one step
  // further, falls back to "us"; likewise 0x500A is "es" and 0x540A is not.
  for (const Id& i : ids) EXPECT_STREQ(LocaleCodeOfLanguageId(i.id), i.code) << std::hex << i.id;
}

TEST_F(PlatformInfoTest, DocumentsFolder) {
  // Without a user-dirs file the home folder itself is the answer.
  EXPECT_EQ(Info("DOCUMENTS"), Path("home"));
  WriteFile(Path("home/.config/user-dirs.dirs"),
            "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/My Docs/\"\n");
  // "$HOME" is expanded and the trailing slash is dropped.
  EXPECT_EQ(Info("documents"), Path("home/My Docs"));
  MakeFolder(Path("config"));
  WriteFile(Path("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n");
  setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
  EXPECT_EQ(Info("DOCUMENTS"), "/srv/papers");
  WriteFile(Path("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"relative/not/allowed\"\n");
  // A relative entry is ignored and the home folder takes its place.
  EXPECT_EQ(Info("DOCUMENTS"), Path("home"));
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_EQ(Info("DOCUMENTS"), "NO_DATA");
}

TEST_F(PlatformInfoTest, ApplicationDataIsMadeOnFirstUse) {
  std::string expected = Path("home/.local/share/Brindle");
  // Has to be checked before the key is first asked, since asking creates the folder.
  EXPECT_FALSE(Exists(expected));
  EXPECT_EQ(Info("APPDATA"), expected);
  struct stat st;
  ASSERT_EQ(stat(expected.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(Info("appdata"), expected);

  setenv("XDG_DATA_HOME", Path("data/deep").c_str(), 1);  // parents are made too
  EXPECT_EQ(Info("APPDATA"), Path("data/deep/Brindle"));
  EXPECT_TRUE(Exists(Path("data/deep/Brindle")));
  // A relative XDG_DATA_HOME is passed over, which leads back to the default below the home
  // folder.
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(Info("APPDATA"), expected);
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(Info("APPDATA"), "NO_DATA");
}

TEST_F(PlatformInfoTest, TemporaryFolderIsThePrivateOne) {
  // The user id is part of the name, and the answer ends with a slash.
  std::string expected = Path("tmp/brindle-" + std::to_string(geteuid()) + "/");
  EXPECT_EQ(Info("temp"), expected);
  EXPECT_TRUE(Exists(expected));
  // A folder of that name open to others is refused.
  ASSERT_EQ(chmod(expected.c_str(), 0777), 0);
  EXPECT_EQ(Info("TEMP"), "NO_DATA");
}

// With no context current the answer is "0" whatever ProgramCalls holds, even for glBegin.
TEST_F(PlatformInfoTest, GlCommandsNeedACurrentContext) {
  EXPECT_EQ(Info("GLEXT:glBegin"), "0");
  EXPECT_EQ(Info("GLEXT:glGenFramebuffersEXT"), "0");
  EXPECT_FALSE(GlCommandProvided("glBegin"));
}

// What the drawing layer registers, asked of GL here: system itself never calls GL.
int32_t TestContextVersion() {
  int major = 0, minor = 0;
  const char* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // Encodes the version as major * 10 + minor, so a text starting with "4.6" gives 46. A missing
  // or unreadable text gives 0.
  return text && sscanf(text, "%d.%d", &major, &minor) == 2 ? major * 10 + minor : 0;
}

std::vector<std::string> TestContextExtensions(int32_t) {
  std::vector<std::string> out;
  const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  std::string word;
  // The terminator is handled like a space, so the last word is stored before the loop ends.
  // Repeated spaces add no empty names.
  for (const char* p = list ? list : ""; ; ++p) {
    if (*p && *p != ' ') {
      word += *p;
      continue;
    }
    if (!word.empty()) out.push_back(word);
    word.clear();
    if (!*p) break;
  }
  return out;
}

// Also runs under Xvfb (the gl test of tests/files.cmake); skipped where no context can be made.
TEST_F(PlatformInfoTest, GlCommandsOfTheCurrentContext) {
#if defined(__SANITIZE_ADDRESS__)
  // The GL driver keeps allocations of its own for the life of the process.
  struct LeakCheckOff {
    LeakCheckOff() { __lsan_disable(); }
    // Runs on every way out of the test, including a failed ASSERT or the skip, so leak checking
    // is back on for the tests that follow.
    ~LeakCheckOff() { __lsan_enable(); }
  } leakCheckOff;
#endif
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    // The display run sets BRINDLE_REQUIRE_GL: there a missing context is a failure.
    ASSERT_EQ(getenv("BRINDLE_REQUIRE_GL"), nullptr) << SDL_GetError();
    GTEST_SKIP() << "no display: " << SDL_GetError();
  }
  // A core profile returns null for glGetString(GL_EXTENSIONS), and both the string below and
  // TestContextExtensions need that list.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_Window* window = SDL_CreateWindow("glext", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_GLContext context = SDL_GL_CreateContext(window);
  ASSERT_NE(context, nullptr) << SDL_GetError();
  std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  // Spaces around both the list and the name make this a whole-word search that also finds the
  // first and last entries.
  auto listed = [&](const char* e) { return (" " + extensions + " ").find(std::string(" ") + e + " ") != std::string::npos; };
  ASSERT_TRUE(listed("GL_EXT_framebuffer_object"));
  // A context made around the engine's window cannot be asked: nothing counts as provided,
  // and that is said once.
  ForgetReportedFailures();
  testing::internal::CaptureStderr();
  EXPECT_EQ(Info("GLEXT:glBegin"), "0");
  EXPECT_EQ(Info("GLEXT:glGenFramebuffersEXT"), "0");
  std::string told = testing::internal::GetCapturedStderr();
  // Two questions were asked, but only one line may appear.
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  EXPECT_EQ(told.rfind("brindle: GLEXT: the current GL context was not made by the engine's window", 0), 0u) << told;
  // From here on the context can be asked, so the same questions get real answers.
  ProgramCalls.glContextVersion = TestContextVersion;
  ProgramCalls.glContextExtensions = TestContextExtensions;
  EXPECT_EQ(Info("GLEXT:glGenFramebuffersEXT"), "1");
  EXPECT_EQ(Info("glext:glBegin"), "1");  // the name keeps the caller's case
  EXPECT_EQ(Info("GLEXT:glbegin"), "0");
  EXPECT_EQ(Info("GLEXT:glNoSuchFunctionXYZ"), "0");
  EXPECT_EQ(Info("GLEXT:"), "0");
  // A driver may offer this extension, so "0" is expected only where it is not listed.
  if (!listed("GL_ATI_envmap_bumpmap")) {
    EXPECT_EQ(Info("GLEXT:glTexBumpParameterivATI"), "0");
  }
  // The two functions are still registered, so the "0" that follows comes from the missing current
  // context alone.
  SDL_GL_MakeCurrent(window, nullptr);
  EXPECT_EQ(Info("GLEXT:glBegin"), "0");
  // ProgramCalls is global and the fixture does not restore it, so it is cleared here for later
  // tests.
  ProgramCalls.glContextVersion = nullptr;
  ProgramCalls.glContextExtensions = nullptr;
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

TEST_F(PlatformInfoTest, EnvironmentReadAndSet) {
  unsetenv("BRINDLE_X");
  EXPECT_STREQ(GetEnvironmentText(EngineString("BRINDLE_X")).data, "");
  EngineString name("BRINDLE_X");
  SetEnvironmentValue(name, EngineString("1"));
  EXPECT_STREQ(name.data, "BRINDLE_X=1");
  EXPECT_STREQ(GetEnvironmentText(EngineString("BRINDLE_X")).data, "1");
  EXPECT_STREQ(GetEnvironmentText(EngineString("brindle_x")).data, "");  // names keep their case
  // The caller's buffer is not kept by the environment.
  name.data[10] = '9';
  name.AssignCString("garbage");
  EXPECT_STREQ(getenv("BRINDLE_X"), "1");

  std::string all = GetEnvironmentText(EngineString()).data;
  // The newline put in front lets the search match a whole entry even if it is the first one.
  EXPECT_NE(("\n" + all).find("\nBRINDLE_X=1\n"), std::string::npos);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), '\n');
  size_t lines = 0;
  for (char c : all) lines += c == '\n';
  size_t count = 0;
  for (char** e = environ; *e; ++e) ++count;
  // One newline per entry; this holds only while no variable of the running environment contains a
  // newline itself.
  EXPECT_EQ(lines, count);

  EngineString again("BRINDLE_X");
  SetEnvironmentValue(again, EngineString("a=b"));
  EXPECT_STREQ(getenv("BRINDLE_X"), "a=b");
  EngineString remove("BRINDLE_X");
  SetEnvironmentValue(remove, EngineString());
  EXPECT_STREQ(remove.data, "BRINDLE_X=");
  // An empty value removes the variable; getenv would return an empty text, not null, if it were
  // merely emptied.
  EXPECT_EQ(getenv("BRINDLE_X"), nullptr);
  EngineString noName("");
  SetEnvironmentValue(noName, EngineString("v"));
  EXPECT_STREQ(noName.data, "=v");
}

}  // namespace
