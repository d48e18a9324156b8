// The settings: environment variables with compiled defaults, BRINDLE_* for the engine and
// the name of a program for its own (QUARNELIX_* for the game). Every one is read here, so
// that each is read the same way:
//
// - unset or empty: the default, and nothing is said;
// - a number setting takes a decimal whole number (an optional sign, then digits, nothing
//   else) from its lowest to its highest value. Anything else ("abc", "4x", "1e3", " 5",
//   one past the range) is told once, naming the setting, the value given and the value
//   used, and the default is used: a mistyped setting must not go unnoticed, nor change the
//   engine's behaviour into something nobody asked for;
// - a text setting (a file, a host, a key) takes any text; nothing about it is ever told,
//   because keys must not reach a terminal or a log.
//
// A new setting: call NumberSetting or TextSetting where it is used, and give its default
// and range in the README's settings table.
//
// Callable from any thread. Below everything else, so that every layer can read its own;
// the line that tells a bad value reaches the engine's notices through SetSettingTeller.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

// The value of `name` when it is a whole number from lowest to highest, else `fallback`
// (told once per setting and value unless the variable is unset or empty).
int64_t NumberSetting(const char* name, int64_t fallback, int64_t lowest, int64_t highest);

// A flag: 0 or 1, told like any number setting otherwise.
bool FlagSetting(const char* name, bool fallback);

// The text of `name`, or null when it is unset or empty.
const char* TextSetting(const char* name);

// What a bad value is told as, without "brindle: ":
//   setting NAME="value" is not a whole number from L to H: D is used
// The value is cut to 64 bytes and its control bytes shown as '?'.
std::string BadSettingText(const char* name, const char* value, int64_t fallback, int64_t lowest, int64_t highest);

// Where a bad value goes: the engine's notice path (standard error and the engine log),
// which the program's start-up registers. Without one, "brindle: <text>" on standard error.
using SettingTeller = void (*)(const char* text);
void SetSettingTeller(SettingTeller teller);

// Every bad value counts as not yet told (a test's fresh start).
void ForgetToldSettings();

}  // namespace platform
