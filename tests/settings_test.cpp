// Every number setting of the engine and the game, read through the call its code uses,
// against the default and range that the README's settings table gives it: unset or in its
// range nothing is told; every bad value gives the default and is told once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "frame/image_files.h"
#include "game/game_settings.h"
#include "net/http_download.h"
#include "net/session_host.h"
#include "net/socket_layer.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "platform/window.h"
#include "runtime/engine_array.h"

namespace {

using Reader = std::function<int64_t()>;

// Turns a pointer to a member into a Reader. The settings are built from the environment anew on
// every call, so a setenv between two calls is seen by the second.
template <typename Field>
Reader Host(Field SessionHostSettings::*field) {
  return [field] { return int64_t(SessionHostSettingsFromEnvironment().*field); };
}

// Each number setting and the call that reads it where it is used.
const std::map<std::string, Reader>& Readers() {
  // Built once, on the first call. The map holds the calls and not their results, so one entry can
  // be read again after the environment has changed.
  static const std::map<std::string, Reader> readers = {
      {"BRINDLE_ARRAY_BUDGET_BYTES", [] { return ArrayByteBudget(); }},
      {"BRINDLE_IMAGE_PIXEL_BUDGET", [] { return ImagePixelBudget(); }},
      {"BRINDLE_SAVE_WRITE_TIMEOUT_MS", [] { return int64_t(platform::SaveWriteTimeoutMs()); }},
      {"BRINDLE_NO_DIALOGS", [] { return int64_t(platform::DialogsSuppressed()); }},
      {"BRINDLE_NET_IO_TIMEOUT_MS", [] { return int64_t(NetIoTimeoutMilliseconds()); }},
      {"BRINDLE_HTTP_IDLE_TIMEOUT_MS", [] { return int64_t(HttpIdleTimeoutMilliseconds()); }},
      {"BRINDLE_HTTP_DEADLINE_MS", [] { return int64_t(HttpDefaultLimits().deadlineMs); }},
      {"BRINDLE_HTTP_MAX_BODY_BYTES", [] { return HttpDefaultLimits().maxBodyBytes; }},
      {"BRINDLE_SESSION_FIRST_MESSAGE_MS", Host(&SessionHostSettings::firstMessageMs)},
      {"BRINDLE_SESSION_MESSAGE_MS", Host(&SessionHostSettings::messageMs)},
      {"BRINDLE_SESSION_NON_MEMBER_MS", Host(&SessionHostSettings::nonMemberMs)},
      {"BRINDLE_SESSION_NON_MEMBER_GRACE_MS", Host(&SessionHostSettings::nonMemberGraceMs)},
      {"BRINDLE_SESSION_CONNECTIONS_PER_ADDRESS", Host(&SessionHostSettings::connectionsPerAddress)},
      {"BRINDLE_SESSION_MAX_CONNECTIONS", Host(&SessionHostSettings::maxConnections)},
      {"BRINDLE_SESSION_ACCEPTS_PER_CYCLE", Host(&SessionHostSettings::acceptsPerCycle)},
      {"BRINDLE_SESSION_HELD_CONNECTIONS", Host(&SessionHostSettings::heldLimit)},
      {"BRINDLE_SESSION_PLAYERS_PER_CONNECTION", Host(&SessionHostSettings::playersPerConnection)},
      {"BRINDLE_SESSION_RELAY_LIMIT", Host(&SessionHostSettings::relayLimit)},
      {"BRINDLE_SESSION_CONTROL_LIMIT", Host(&SessionHostSettings::controlLimit)},
      {"BRINDLE_SESSION_SEND_BUFFER", Host(&SessionHostSettings::sendBuffer)},
      {"QUARNELIX_PORT", [] { return int64_t(ServicePort()); }},
      {"QUARNELIX_CONNECT_TIMEOUT_MS", [] { return int64_t(ConnectTimeoutMs()); }},
      {"QUARNELIX_SERVICE_DEADLINE_MS", [] { return int64_t(ServiceLimits().deadlineMs); }},
      {"QUARNELIX_SERVICE_MAX_BYTES", [] { return ServiceLimits().maxBodyBytes; }},
      {"QUARNELIX_LIST_MAX_RECORDS", [] { return int64_t(ListMaxRecords()); }},
  };
  return readers;
}

// Both bounds are inside the range: the tests set each of them and expect it back.
struct Documented {
  int64_t fallback, lowest, highest;
};

// "80", "2^30", "2^31 - 1".
int64_t ReadmeNumber(const std::string& text) {
  // "2^31 - 1" matches with 31 and the optional tail, giving 2147483648 - 1 = 2147483647. The
  // shift is unsigned so that "2^63 - 1" can pass through 2^63, which an int64_t cannot hold.
  std::smatch m;
  if (std::regex_match(text, m, std::regex(R"(2\^(\d+)( - 1)?)")))
    return int64_t((uint64_t(1) << std::stoi(m[1])) - (m[2].matched ? 1 : 0));
  return std::stoll(text);
}

// The rows of the settings table that give a range: "(L to H" or "(0 or 1)".
std::map<std::string, Documented> ReadmeSettings() {
  std::ifstream in(BRINDLE_README);
  std::map<std::string, Documented> out;
  // The whole line must match: a name in backticks, a default cell without a bar, then the text up
  // to the last bar.
  const std::regex row(R"(^\| `([A-Z0-9_]+)` \| ([^|]*) \| (.*) \|$)");
  const std::regex number("`(-?\\d+)`");
  const std::regex range(R"(\((2\^\d+(?: - 1)?|-?\d+) to (2\^\d+(?: - 1)?|-?\d+)\b)");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m, d, r;
    if (!std::regex_match(line, m, row)) continue;
    const std::string name = m[1], fallback = m[2], text = m[3];
    bool flag = text.find("(0 or 1)") != std::string::npos;
    // Rows with neither form of range are not number settings and are passed over.
    if (!flag && !std::regex_search(text, r, range)) continue;
    // A row with a range but no default fails the test without ending it, so the rows after it are
    // still read.
    if (!std::regex_search(fallback, d, number)) {
      ADD_FAILURE() << name << ": the README gives a range but no number as its default";
      continue;
    }
    out[name] = flag ? Documented{std::stoll(d[1]), 0, 1}
                     : Documented{std::stoll(d[1]), ReadmeNumber(r[1]), ReadmeNumber(r[2])};
  }
  return out;
}

// The teller is a plain function with no state of its own, so the lines it gets are gathered in
// this shared list.
std::vector<std::string>& Told() {
  static std::vector<std::string> told;
  return told;
}
void Capture(const char* text) { Told().push_back(text); }

// One past a bound as text, also past the 64 bits.
std::string Past(int64_t bound, int step) {
  // Adding 1 to INT64_MAX would overflow, so that one value is written out as text.
  if (step > 0 && bound == INT64_MAX) return "9223372036854775808";
  return std::to_string(bound + step);
}

struct EverySetting : ::testing::Test {
  void SetUp() override {
    platform::SetSettingTeller(Capture);
    platform::ForgetToldSettings();
    SetImagePixelLimit(0);
    // Dialogs follow their setting only where there is a display to show them on.
    setenv("DISPLAY", ":0", 1);
    // Values left in the environment of whoever runs the tests would otherwise stand in for the
    // defaults.
    for (const auto& [name, reader] : Readers()) unsetenv(name.c_str());
  }
  void TearDown() override {
    platform::SetSettingTeller(nullptr);
    for (const auto& [name, reader] : Readers()) unsetenv(name.c_str());
  }
};

TEST_F(EverySetting, TheReadmeGivesEachNumberSettingItsRange) {
  std::map<std::string, Documented> documented = ReadmeSettings();
  // The two loops check both directions, so a setting added only to the table or only to the
  // README fails.
  for (const auto& [name, reader] : Readers()) EXPECT_TRUE(documented.count(name)) << name << " has no range in the README";
  for (const auto& [name, d] : documented) EXPECT_TRUE(Readers().count(name)) << name << " is in the README but read by nothing here";
}

TEST_F(EverySetting, GoodValuesAreTakenSilentlyAndBadOnesToldOnceAsTheDefault) {
  for (const auto& [name, d] : ReadmeSettings()) {
    auto found = Readers().find(name);
    if (found == Readers().end()) continue;
    const Reader& read = found->second;
    SCOPED_TRACE(name);
    Told().clear();
    EXPECT_EQ(read(), d.fallback) << "unset: the README's default";
    // The middle is taken from the lower bound up, because adding the two bounds could overflow.
    // For 1 to 65535 it is 1 + 65534 / 2 = 32768.
    for (int64_t good : {d.lowest, d.highest, d.lowest + (d.highest - d.lowest) / 2}) {
      setenv(name.c_str(), std::to_string(good).c_str(), 1);
      EXPECT_EQ(read(), good);
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(Told().empty()) << Told().front();
    // A word, a number with a tail, an exponent, a leading space, and the nearest numbers outside
    // the range; for 0 to 1 those are -1 and 2.
    for (const std::string& bad :
         {std::string("abc"), std::string("4x"), std::string("1e3"), std::string(" 5"), Past(d.lowest, -1),
          Past(d.highest, 1)}) {
      SCOPED_TRACE(bad);
      setenv(name.c_str(), bad.c_str(), 1);
      Told().clear();
      EXPECT_EQ(read(), d.fallback);
      // The second read must give the default again without a second line. The next bad value of
      // the same setting must be told anew although nothing is forgotten in between, so
      // remembering the name alone would not do.
      EXPECT_EQ(read(), d.fallback);
      // Ends the test when it fails, because the next line reads the first entry.
      ASSERT_EQ(Told().size(), 1u);
      const std::string& line = Told()[0];
      EXPECT_NE(line.find(name + "=\"" + bad + "\""), std::string::npos) << line;
      EXPECT_NE(line.find(": " + std::to_string(d.fallback) + " is used"), std::string::npos) << line;
    }
    unsetenv(name.c_str());
  }
}

}  // namespace
