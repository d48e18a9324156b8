/*
 * Reads numbers, flags and texts from the environment and uses the caller's default when a number
 * is unusable. NumberSetting parses and range-checks the text; a refusal goes to Tell, which drops
 * repeats, has BadSettingText word the line and hands it to the registered teller or else to
 * standard error. Flags take the same path as numbers from 0 to 1, while TextSetting bypasses it.
 * The teller and the record of told values are shared by the whole process.
 */
#include "platform/settings.h"

#include <atomic>
#include <cstdio>

#include "platform/system.h"
#include "platform/told_once.h"

namespace platform {
namespace {

std::atomic<SettingTeller> Teller{nullptr};

// The bad values already told ("NAME=value"), so that a setting read at every array or
// picture is told once. Never destroyed: settings are read from at-exit work too.
ToldOnce& ToldSettings() {
  static auto* told = new ToldOnce(256);
  return *told;
}

// A decimal whole number and nothing else; false past 64 bits.
bool ParseWholeNumber(const char* text, int64_t& out) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  // Gathered as a negative number, whose range holds INT64_MIN too.
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    // Tests before multiplying that v * 10 - digit still fits; the division rounds towards zero,
    // which makes the limit exact. With v at -922337203685477580 a digit 8 gives INT64_MIN and
    // passes, while a 9 is refused.
    if (v < (INT64_MIN + digit) / 10) return false;
    v = v * 10 - digit;
  }
  if (*p) return false;
  if (!negative) {
    // Without a minus sign this is 9223372036854775808, one past INT64_MAX, and negating it would
    // overflow.
    if (v == INT64_MIN) return false;
    v = -v;
  }
  out = v;
  return true;
}

void Tell(const char* name, const char* value, int64_t fallback, int64_t lowest, int64_t highest) {
  if (!ToldSettings().First(std::string(name) + "=" + value)) return;
  std::string text = BadSettingText(name, value, fallback, lowest, highest);
  // Loaded once, so a teller cleared by another thread between the test and the call cannot leave
  // a null to call.
  if (SettingTeller teller = Teller.load()) {
    teller(text.c_str());
    return;
  }
  std::string line = "brindle: " + text + "\n";
  WriteStderr(line.data(), line.size());
}

}  // namespace

int64_t NumberSetting(const char* name, int64_t fallback, int64_t lowest, int64_t highest) {
  const char* text = GetEnvironment(name);
  if (!text || !*text) return fallback;
  int64_t v = 0;
  if (ParseWholeNumber(text, v) && v >= lowest && v <= highest) return v;
  Tell(name, text, fallback, lowest, highest);
  return fallback;
}

bool FlagSetting(const char* name, bool fallback) { return NumberSetting(name, fallback ? 1 : 0, 0, 1) != 0; }

const char* TextSetting(const char* name) {
  const char* text = GetEnvironment(name);
  return text && *text ? text : nullptr;
}

std::string BadSettingText(const char* name, const char* value, int64_t fallback, int64_t lowest, int64_t highest) {
  constexpr size_t kShown = 64;
  std::string shown;
  size_t n = 0;
  for (const char* p = value; *p && n < kShown; ++p, ++n) {
    unsigned char c = static_cast<unsigned char>(*p);
    shown += c < 0x20 || c == 0x7f ? '?' : char(c);
  }
  // n stopped at the terminator or at 64, so a byte still here means the value was cut.
  if (value[n]) shown += "...";
  char range[160];
  if (lowest == 0 && highest == 1)
    snprintf(range, sizeof range, "is not 0 or 1: %lld is used", static_cast<long long>(fallback));
  else
    snprintf(range, sizeof range, "is not a whole number from %lld to %lld: %lld is used",
             static_cast<long long>(lowest), static_cast<long long>(highest), static_cast<long long>(fallback));
  return std::string("setting ") + name + "=\"" + shown + "\" " + range;
}

void SetSettingTeller(SettingTeller teller) { Teller.store(teller); }

void ForgetToldSettings() { ToldSettings().Forget(); }

}  // namespace platform
