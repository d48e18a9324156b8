// Platform information and the environment: the keys of PlatformInfo, and reading and
// setting environment variables.
#pragma once
#include <cstdint>

#include "../runtime/engine_string.h"

// Upper-cases the key in place and answers it; "NO_DATA" for an unknown key.
EngineString PlatformInfo(EngineString& key);
EngineString GetEnvironmentText(const EngineString& name);
// The name argument holds "name=value" afterwards; an empty value removes the variable.
void SetEnvironmentValue(EngineString& name, const EngineString& value);

// The clock behind "TIME" and "UTCTIME" (seconds since 1970 UTC); returns the previous one.
using PlatformClock = int64_t (*)();
PlatformClock SetPlatformClock(PlatformClock clock);

// The pieces behind the keys, for their own tests.
EngineString DateTimeText(int64_t seconds, bool utc);
EngineString MachineIdText(bool haveId, uint64_t fileSystemId);
EngineString BatteryText(int percent);
// The Windows language identifier of a locale name ll_CC[.codeset][@modifier]; 0 for
// "C", "POSIX", an empty or an unknown name.
uint16_t LanguageIdOfLocale(const char* locale);
// The two-letter code of the language table; "us" for anything it does not list.
const char* LocaleCodeOfLanguageId(uint16_t id);
// The code for the first non-empty of LC_ALL, LC_MESSAGES and LANG (any may be null).
const char* LocaleCodeOfEnvironment(const char* lcAll, const char* lcMessages, const char* lang);
// "1" when the current GL context provides the command (spelled as given), else "0". The
// context's version and extensions come from ProgramCalls (runtime/program_calls.h); until
// they are filled no command is provided.
bool GlCommandProvided(const char* name);
