/*
 * Checks which environment texts are taken as numbers, flags or plain texts, what replaces a bad
 * one, and how often that is told. The fixture registers Capture as the teller, so told lines land
 * in the vector behind Told, where the tests count and compare them. The tests share one variable,
 * and the record of told values outlives a test, so it is cleared before each.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kName = "BRINDLE_TEST_SETTING";

// Capture runs on whichever thread read the bad value, and one test reads from eight at once.
std::mutex ToldLock;
std::vector<std::string>& Told() {
  static std::vector<std::string> told;
  return told;
}
void Capture(const char* text) {
  std::lock_guard<std::mutex> hold(ToldLock);
  Told().push_back(text);
}

// SetUp forgets earlier tellings because a value told in one test, such as "abc", would otherwise
// stay silent in the next that uses it. TearDown removes the teller and the variable so that
// neither reaches a later test.
struct SettingsTest : ::testing::Test {
  void SetUp() override {
    platform::ForgetToldSettings();
    platform::SetSettingTeller(Capture);
    Told().clear();
  }
  void TearDown() override {
    platform::SetSettingTeller(nullptr);
    unsetenv(kName);
  }
  static void Set(const char* value) {
    if (value)
      setenv(kName, value, 1);
    else
      unsetenv(kName);
  }
};

TEST_F(SettingsTest, AWholeNumberInItsRangeIsTakenAndAnythingElseToldOnceAsTheDefault) {
  struct Case {
    const char* value;  // null: unset
    int64_t got;
    bool told;
  } cases[] = {
      {nullptr, 128, false}, {"", 128, false},  {"64", 64, false},  {"2", 2, false},     {"128", 128, false},
      {"+7", 7, false},      {"007", 7, false}, {"abc", 128, true}, {"64x", 128, true},  {"1e3", 128, true},
      {" 5", 128, true},     {"5 ", 128, true}, {"0x10", 128, true}, {"1", 128, true},   {"0", 128, true},
      {"-1", 128, true},     {"129", 128, true}, {"-", 128, true},  {"99999999999999999999", 128, true},
      {"4.0", 128, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    Set(c.value);
    // Clears the captured lines but not the record of told values; the bad values in the table all
    // differ, so each still gets its one line.
    Told().clear();
    EXPECT_EQ(platform::NumberSetting(kName, 128, 2, 128), c.got);
    // Read again, as settings are at every array or connection: still told once.
    EXPECT_EQ(platform::NumberSetting(kName, 128, 2, 128), c.got);
    // Stops the test on a mismatch, because Told()[0] is read next and must exist.
    ASSERT_EQ(Told().size(), c.told ? 1u : 0u);
    if (c.told) EXPECT_EQ(Told()[0], std::string("setting BRINDLE_TEST_SETTING=\"") + c.value +
                                         "\" is not a whole number from 2 to 128: 128 is used");
  }
}

TEST_F(SettingsTest, TheWholeSixtyFourBitRangeIsReadWithoutOverflow) {
  struct Case {
    const char* value;
    int64_t got;
  } cases[] = {
      {"9223372036854775807", INT64_MAX},  {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 5},          {"-9223372036854775809", 5},
      {"18446744073709551621", 5},  // wraps to 5 in 64 bits
  };
  for (const Case& c : cases) {
    Set(c.value);
    // The range admits every 64-bit number, so the fallback 5 for a value one past either end
    // comes from the parser's refusal.
    EXPECT_EQ(platform::NumberSetting(kName, 5, INT64_MIN, INT64_MAX), c.got) << c.value;
  }
}

TEST_F(SettingsTest, EachBadValueIsToldOnceAndAnotherBadValueAgain) {
  Set("4x");
  for (int i = 0; i < 3; ++i) platform::NumberSetting(kName, 10, 1, 100);
  Set("0");
  for (int i = 0; i < 3; ++i) platform::NumberSetting(kName, 10, 1, 100);
  // Going back to the first bad value stays silent: the record keeps both values, not just the
  // latest, so seven reads give two lines.
  Set("4x");
  platform::NumberSetting(kName, 10, 1, 100);
  ASSERT_EQ(Told().size(), 2u);
  EXPECT_NE(Told()[0].find("=\"4x\""), std::string::npos);
  EXPECT_NE(Told()[1].find("=\"0\""), std::string::npos);
}

TEST_F(SettingsTest, ThreadsReadingOneBadValueTellItOnce) {
  Set("abc");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 200; ++i) platform::NumberSetting(kName, 10, 1, 100);
    });
  for (std::thread& t : threads) t.join();
  // The threads are joined, so the vector is read without the lock; 1600 reads must have left one
  // line.
  EXPECT_EQ(Told().size(), 1u);
}

TEST_F(SettingsTest, AFlagIsZeroOrOne) {
  struct Case {
    const char* value;
    bool got;
    bool told;
  } cases[] = {{nullptr, false, false}, {"1", true, false}, {"0", false, false},
               {"yes", false, true},    {"2", false, true}, {"true", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    Set(c.value);
    Told().clear();
    EXPECT_EQ(platform::FlagSetting(kName, false), c.got);
    ASSERT_EQ(Told().size(), c.told ? 1u : 0u);
    if (c.told) EXPECT_EQ(Told()[0], std::string("setting BRINDLE_TEST_SETTING=\"") + c.value + "\" is not 0 or 1: 0 is used");
  }
}

TEST_F(SettingsTest, ATextSettingIsItsValueOrNothingAndNeverTold) {
  Set(nullptr);
  EXPECT_EQ(platform::TextSetting(kName), nullptr);
  Set("");
  EXPECT_EQ(platform::TextSetting(kName), nullptr);
  Set(" any\tthing 4x ");
  EXPECT_STREQ(platform::TextSetting(kName), " any\tthing 4x ");
  EXPECT_TRUE(Told().empty());
}

TEST_F(SettingsTest, ALongOrUnprintableValueIsCutAndMaskedInTheLine) {
  // Six bytes come before the run of x, the escape byte among them, so the cut at 64 leaves 58 of
  // the 100.
  std::string value = "a\x1b[2Jb" + std::string(100, 'x');
  EXPECT_EQ(platform::BadSettingText(kName, value.c_str(), 1, 1, 9),
            "setting BRINDLE_TEST_SETTING=\"a?[2Jb" + std::string(58, 'x') +
                "...\" is not a whole number from 1 to 9: 1 is used");
}

TEST_F(SettingsTest, WithoutATellerTheLineGoesToStandardError) {
  platform::SetSettingTeller(nullptr);
  Set("12x");
  ::testing::internal::CaptureStderr();
  platform::NumberSetting(kName, 3, 1, 9);
  // The captured text is compared whole, so a second line from this repeat would fail the test.
  platform::NumberSetting(kName, 3, 1, 9);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "brindle: setting BRINDLE_TEST_SETTING=\"12x\" is not a whole number from 1 to 9: 3 is used\n");
}

}  // namespace
