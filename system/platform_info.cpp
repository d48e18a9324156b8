/*
 * Answers text keys about the machine and the program, and reads and sets environment variables.
 * PlatformInfo upper-cases the key, compares it with the known ones in turn and leaves the work to
 * small functions that take their input as arguments. A locale passes through two tables, from
 * name to Windows language id and from id to short code. Questions about GL commands are settled
 * by a command table together with the version and extensions that ProgramCalls supplies, and the
 * time keys read a clock that can be replaced.
 */
#include "system/platform_info.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/system.h"
#include "platform/system_info.h"
#include "platform/window.h"
#include "runtime/program_calls.h"
#include "runtime/text_functions.h"
#include "system/gl_command_table.h"
#include "system/program_description.h"
#include "system/user_notices.h"

namespace {

// Fixed for every run and machine: they only turn the file-system id into the identifier.
constexpr uint32_t kMachineIdMask = 0x6D2B79F5u;
constexpr uint32_t kMachineIdInitial = 0x2545F491u;

// Called without a null check, so it must always hold a function; SetPlatformClock keeps to that.
PlatformClock CurrentClock = platform::WallClockSeconds;

EngineString NoData() { return EngineString("NO_DATA"); }

// --- language identifiers -------------------------------------------------------------

struct PrimaryLanguage {
  const char* code;  // ISO 639 code of the locale name
  uint16_t primary;  // Windows primary language
};

// Several codes may share one number, as the older "iw" and "in" do with "he" and "id". A language
// that is not listed here has no id at all, whatever its country.
const PrimaryLanguage kPrimaryLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"iw", 0x0D},
    {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14},
    {"no", 0x14}, {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"rm", 0x17}, {"ro", 0x18}, {"ru", 0x19},
    {"hr", 0x1A}, {"sr", 0x1A}, {"bs", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E},
    {"tr", 0x1F}, {"ur", 0x20}, {"id", 0x21}, {"in", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24},
    {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"tg", 0x28}, {"fa", 0x29}, {"vi", 0x2A}, {"hy", 0x2B},
    {"az", 0x2C}, {"eu", 0x2D}, {"mk", 0x2F}, {"af", 0x36}, {"ka", 0x37}, {"fo", 0x38}, {"hi", 0x39},
    {"mt", 0x3A}, {"ga", 0x3C}, {"ms", 0x3E}, {"kk", 0x3F}, {"ky", 0x40}, {"sw", 0x41}, {"tk", 0x42},
    {"uz", 0x43}, {"tt", 0x44}, {"bn", 0x45}, {"pa", 0x46}, {"gu", 0x47}, {"or", 0x48}, {"ta", 0x49},
    {"te", 0x4A}, {"kn", 0x4B}, {"ml", 0x4C}, {"as", 0x4D}, {"mr", 0x4E}, {"sa", 0x4F}, {"mn", 0x50},
    {"cy", 0x52}, {"gl", 0x56}, {"kok", 0x57}, {"syr", 0x5A}, {"dv", 0x65},
};

// A complete identifier for one language and country. The low ten bits are the primary language
// and the bits above them the sublanguage: 0x0C07, for de_AT, is 3 << 10 | 0x07.
struct CountryLanguage {
  const char* code;
  const char* country;
  uint16_t id;
};

// Countries whose sublanguage is not the default one (or matters to the language table).
const CountryLanguage kCountryLanguages[] = {
    {"ar", "SA", 0x0401}, {"ar", "IQ", 0x0801}, {"ar", "EG", 0x0C01}, {"ar", "LY", 0x1001},
    {"ar", "DZ", 0x1401}, {"ar", "MA", 0x1801}, {"ar", "TN", 0x1C01}, {"ar", "OM", 0x2001},
    {"ar", "YE", 0x2401}, {"ar", "SY", 0x2801}, {"ar", "JO", 0x2C01}, {"ar", "LB", 0x3001},
    {"ar", "KW", 0x3401}, {"ar", "AE", 0x3801}, {"ar", "BH", 0x3C01}, {"ar", "QA", 0x4001},
    {"zh", "TW", 0x0404}, {"zh", "CN", 0x0804}, {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004},
    {"zh", "MO", 0x1404}, {"de", "DE", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07},
    {"de", "LU", 0x1007}, {"de", "LI", 0x1407}, {"en", "US", 0x0409}, {"en", "GB", 0x0809},
    {"en", "AU", 0x0C09}, {"en", "CA", 0x1009}, {"en", "NZ", 0x1409}, {"en", "IE", 0x1809},
    {"en", "ZA", 0x1C09}, {"en", "JM", 0x2009}, {"en", "BZ", 0x2809}, {"en", "TT", 0x2C09},
    {"en", "ZW", 0x3009}, {"en", "PH", 0x3409}, {"en", "IN", 0x4009}, {"en", "MY", 0x4409},
    {"en", "SG", 0x4809}, {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "GT", 0x100A},
    {"es", "CR", 0x140A}, {"es", "PA", 0x180A}, {"es", "DO", 0x1C0A}, {"es", "VE", 0x200A},
    {"es", "CO", 0x240A}, {"es", "PE", 0x280A}, {"es", "AR", 0x2C0A}, {"es", "EC", 0x300A},
    {"es", "CL", 0x340A}, {"es", "UY", 0x380A}, {"es", "PY", 0x3C0A}, {"es", "BO", 0x400A},
    {"es", "SV", 0x440A}, {"es", "HN", 0x480A}, {"es", "NI", 0x4C0A}, {"es", "PR", 0x500A},
    {"es", "US", 0x540A}, {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C},
    {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"fr", "MC", 0x180C}, {"it", "IT", 0x0410},
    {"it", "CH", 0x0810}, {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813}, {"pt", "BR", 0x0416},
    {"pt", "PT", 0x0816}, {"sv", "SE", 0x041D}, {"sv", "FI", 0x081D}, {"ms", "MY", 0x043E},
    {"ms", "BN", 0x083E}, {"ur", "PK", 0x0420}, {"ur", "IN", 0x0820}, {"hr", "BA", 0x101A},
    {"bs", "BA", 0x141A}, {"bn", "BD", 0x0845}, {"pa", "PK", 0x0846}, {"lt", "LT", 0x0427},
};

// One row from identifier to short code. Many identifiers may lead to the same code.
struct LanguageCode {
  uint16_t id;
  const char* code;
};

// Built on the first call and kept from then on. The codes are this table's own and not always ISO
// 639: Greek is "gr", Japanese "jp", and 0x0409 (en_US) shares "uk" with Ukrainian.
const std::vector<LanguageCode>& LanguageTable() {
  static const std::vector<LanguageCode> table = [] {
    std::vector<LanguageCode> t;
    // Adds one row for each sublanguage from first to last. A step of 0x0400 raises the
    // sublanguage by one and leaves the primary language alone, so "de" from 0x0407 to 0x1407
    // gives five rows.
    auto steps = [&t](const char* code, uint16_t first, uint16_t last) {
      for (uint32_t id = first; id <= last; id += 0x0400) t.push_back({uint16_t(id), code});
    };
    const LanguageCode single[] = {
        {0x0436, "af"}, {0x044D, "as"}, {0x042C, "az"}, {0x082C, "az"}, {0x0423, "be"}, {0x0445, "be"},
        {0x0402, "bg"}, {0x0403, "ca"}, {0x0404, "ch"}, {0x0804, "ch"}, {0x0405, "cs"}, {0x0406, "da"},
        {0x0465, "di"}, {0x0425, "et"}, {0x042D, "eu"}, {0x0429, "fa"}, {0x040B, "fi"}, {0x0438, "fo"},
        {0x0456, "gl"}, {0x0408, "gr"}, {0x0447, "gu"}, {0x040D, "he"}, {0x0439, "hi"}, {0x041A, "hr"},
        {0x040E, "hu"}, {0x042B, "hy"}, {0x0421, "in"}, {0x040F, "is"}, {0x0410, "it"}, {0x0810, "it"},
        {0x0411, "jp"}, {0x0437, "ka"}, {0x044B, "ka"}, {0x043F, "kk"}, {0x0457, "kn"}, {0x0412, "ko"},
        {0x0440, "ky"}, {0x0427, "lt"}, {0x0827, "lt"}, {0x0426, "lv"}, {0x044C, "ma"}, {0x044E, "ma"},
        {0x042F, "mk"}, {0x0450, "mo"}, {0x043E, "ms"}, {0x083E, "ms"}, {0x0413, "nl"}, {0x0813, "nl"},
        {0x0414, "no"}, {0x0814, "no"}, {0x0448, "or"}, {0x0446, "pa"}, {0x0415, "pl"}, {0x0416, "pt"},
        {0x0816, "pt"}, {0x0418, "ro"}, {0x0419, "ru"}, {0x044F, "sa"}, {0x041B, "sk"}, {0x0424, "sl"},
        {0x041C, "sq"}, {0x081A, "sr"}, {0x0C1A, "sr"}, {0x041D, "sv"}, {0x081D, "sv"}, {0x0441, "sw"},
        {0x045A, "sy"}, {0x0449, "ta"}, {0x044A, "te"}, {0x041E, "th"}, {0x041F, "tr"}, {0x0444, "tt"},
        {0x0409, "uk"}, {0x0422, "uk"}, {0x0420, "ur"}, {0x0820, "ur"}, {0x0443, "uz"}, {0x0843, "uz"},
        {0x042A, "vi"}, {0x0C04, "zh"}, {0x1004, "zh"}, {0x1404, "zh"},
    };
    // Replaces the whole content, so it has to come before the ranges are appended.
    t.assign(std::begin(single), std::end(single));
    steps("ar", 0x0401, 0x4001);
    steps("de", 0x0407, 0x1407);
    steps("es", 0x040A, 0x500A);
    steps("fr", 0x040C, 0x180C);
    // Starts after 0x0409, which has its own row above. Identifiers past the end, such as 0x4009
    // for en_IN, have no row and get the same "us" from the fallback in LocaleCodeOfLanguageId.
    steps("us", 0x0809, 0x3409);
    return t;
  }();
  return table;
}

// --- GL ---------------------------------------------------------------------------------

const GlCommandRequirement* FindGlCommand(const char* name) {
  // Binary search, so the command table must stay sorted in strcmp order; a row out of place could
  // be missed. The bounds are signed because hi becomes -1 when the name sorts before the first
  // row.
  int32_t lo = 0, hi = kGlCommandCount - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int c = strcmp(kGlCommandTable[mid].name, name);
    if (c == 0) return &kGlCommandTable[mid];
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  return nullptr;
}

}  // namespace

// Null brings back the wall clock. The returned pointer lets a caller restore the clock it
// replaced.
PlatformClock SetPlatformClock(PlatformClock clock) {
  PlatformClock old = CurrentClock;
  CurrentClock = clock ? clock : platform::WallClockSeconds;
  return old;
}

// With utc false the time is broken down as local time. Seconds that cannot be broken down give
// "NO_DATA" instead of a partial text.
EngineString DateTimeText(int64_t seconds, bool utc) {
  platform::CalendarTime t;
  if (!platform::BreakDownTime(seconds, utc, t)) return NoData();
  char text[64];
  snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", int(t.year), int(t.month), int(t.day), int(t.hour),
           int(t.minute), int(t.second));
  return EngineString(text);
}

// Folds the two halves of the id into 32 bits, applies the mask and writes the bytes as hex. For
// id 0x12345678 the masked word is 0x7F1F2F8D, and its bytes go out in the order 8D 2F 1F 7F.
EngineString MachineIdText(bool haveId, uint64_t fileSystemId) {
  uint32_t serial = kMachineIdInitial;
  if (haveId) {
    uint32_t folded = uint32_t(fileSystemId) ^ uint32_t(fileSystemId >> 32);
    // Equal halves fold to zero, as in 0xABCD0000ABCD0000; such an id is treated like a missing
    // one and leaves the initial value in place.
    if (folded) serial = folded;
  }
  serial ^= kMachineIdMask;
  // The four bytes in memory order of a little-endian word, least significant first.
  const uint8_t bytes[4] = {uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16), uint8_t(serial >> 24)};
  return HexEncode(bytes, 4, 1);
}

EngineString BatteryText(int percent) {
  if (percent < 0 || percent > 100) percent = 100;  // no battery counts as full
  return EngineString::FromInt(percent);
}

// Takes the name apart from its end. "de_AT.UTF-8@euro" loses the modifier "euro", then the
// codeset, and splits into "de" and "AT", which the country table turns into 0x0C07.
uint16_t LanguageIdOfLocale(const char* locale) {
  if (!locale || !*locale) return 0;
  std::string name = locale;
  std::string modifier;
  // The modifier has to be cut off before the codeset: cutting at the dot first would drop
  // "@latin" from "sr_RS.UTF-8@latin" and with it the script.
  size_t at = name.find('@');
  if (at != std::string::npos) {
    modifier = name.substr(at + 1);
    name.resize(at);
  }
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  std::string language = name, country;
  size_t bar = name.find('_');
  if (bar != std::string::npos) {
    language = name.substr(0, bar);
    country = name.substr(bar + 1);
  }
  // The tables hold languages in lower case and countries in upper case, and the comparisons below
  // are exact. The casts matter because tolower and toupper are undefined for negative values
  // other than EOF.
  for (char& c : language) c = char(tolower(static_cast<unsigned char>(c)));
  for (char& c : country) c = char(toupper(static_cast<unsigned char>(c)));
  for (char& c : modifier) c = char(tolower(static_cast<unsigned char>(c)));
  const PrimaryLanguage* primary = nullptr;
  for (const PrimaryLanguage& p : kPrimaryLanguages)
    if (language == p.code) primary = &p;
  // "C" and "POSIX" leave here as well, since neither "c" nor "posix" is in the table.
  if (!primary) return 0;
  // Scripts and the second Norwegian are told by the name, not the country.
  if (language == "sr") return modifier == "latin" ? 0x081A : 0x0C1A;
  // These languages return before the country table is read, so their country has no effect:
  // "uz_UZ@cyrillic" gives 0x0843 and any other "uz" name 0x0443.
  if (language == "uz") return modifier == "cyrillic" ? 0x0843 : 0x0443;
  if (language == "az") return modifier == "cyrillic" ? 0x082C : 0x042C;
  // Shares primary language 0x14 with "nb" and "no"; the default at the end would make it 0x0414.
  if (language == "nn") return 0x0814;
  for (const CountryLanguage& c : kCountryLanguages)
    if (language == c.code && country == c.country) return c.id;
  // Sublanguage 1, the default, for a missing or unlisted country: "pl_PL" becomes 0x0400 | 0x15 =
  // 0x0415, and a bare "en" becomes 0x0409.
  return uint16_t(0x0400 | primary->primary);
}

// The fallback also covers 0, which LanguageIdOfLocale returns for a name it does not know.
const char* LocaleCodeOfLanguageId(uint16_t id) {
  for (const LanguageCode& e : LanguageTable())
    if (e.id == id) return e.code;
  return "us";
}

// A variable that is set but empty is passed over, while "C" counts as a choice and ends the
// search. With LC_ALL "C" and LANG "it_IT" the answer is therefore "us". If nothing is chosen, the
// null pointer becomes id 0 and again "us".
const char* LocaleCodeOfEnvironment(const char* lcAll, const char* lcMessages, const char* lang) {
  const char* chosen = nullptr;
  for (const char* v : {lcAll, lcMessages, lang}) {
    if (v && *v) {
      chosen = v;
      break;
    }
  }
  return LocaleCodeOfLanguageId(LanguageIdOfLocale(chosen));
}

bool GlCommandProvided(const char* name) {
  // The drawing layer, which alone asks GL, answers through the program's calls.
  const auto versionOf = ProgramCalls.glContextVersion;
  const auto extensionsOf = ProgramCalls.glContextExtensions;
  // Tested before the two calls are, so that asking without a context is a quiet "no" and not a
  // reported failure.
  if (!platform::GlContextCurrent()) return false;
  if (!versionOf || !extensionsOf) {
    // A context made outside the engine's window: nothing here may ask it.
    ReportUserFailure("GLEXT: the current GL context was not made by the engine's window, so no GL command counts as "
                      "provided");
    return false;
  }
  // A lookup answers for any name under GLX, so only the context's own lists decide.
  const GlCommandRequirement* req = FindGlCommand(name);
  if (!req) return false;
  int32_t version = versionOf();
  // A version of 0 in the row means that no context version alone provides the command. A context
  // that is too old is not refused yet, since an extension may still supply the command.
  if (req->version && version >= req->version) return true;
  if (!req->extensions[0]) return false;
  std::vector<std::string> listed = extensionsOf(version);
  // The row's extensions are separated by spaces, and one that the context lists is enough. Whole
  // names are compared, so "GL_EXT_texture3D" does not stand in for "GL_EXT_texture".
  const char* p = req->extensions;
  while (*p) {
    const char* start = p;
    while (*p && *p != ' ') ++p;
    std::string wanted(start, size_t(p - start));
    for (const std::string& e : listed)
      if (e == wanted) return true;
    while (*p == ' ') ++p;
  }
  return false;
}

EngineString PlatformInfo(EngineString& key) {
  // Keeps the caller's spelling for the GLEXT key, because GL command names are case-sensitive and
  // the other copy is upper-cased.
  EngineString asWritten(key);
  EngineString upper(key);
  for (int32_t i = 0; i < upper.length; ++i) upper.data[i] = char(toupper(static_cast<unsigned char>(upper.data[i])));
  key.Assign(upper);
  const char* k = upper.data;
  if (k[0] == 0) return EngineString("LINUX");
  if (strcmp(k, "DEVICE") == 0) return EngineString("DESKTOP");
  // Upper-casing does not move any bytes, so the command name starts at offset 6 in the untouched
  // copy too. "GLEXT" without the colon does not match and ends as "NO_DATA".
  if (strncmp(k, "GLEXT:", 6) == 0) return EngineString(GlCommandProvided(asWritten.data + 6) ? "1" : "0");
  if (strcmp(k, "ID") == 0) {
    uint64_t id = 0;
    // A failed read is not reported as "NO_DATA": MachineIdText then answers with its fixed value.
    bool have = platform::RootFileSystemId(id);
    return MachineIdText(have, id);
  }
  if (strcmp(k, "TIME") == 0) return DateTimeText(CurrentClock(), false);
  if (strcmp(k, "UTCTIME") == 0) return DateTimeText(CurrentClock(), true);
  if (strcmp(k, "BATTERY") == 0) return BatteryText(platform::BatteryPercent());
  if (strcmp(k, "COMPILED") == 0) return InstalledProgram().buildDateTimeString();
  if (strcmp(k, "HOSTID") == 0) return InstalledProgram().buildHostIdString();
  if (strcmp(k, "VERSION") == 0) return InstalledProgram().projectVersionString();
  if (strcmp(k, "LOCALE") == 0) {
    return EngineString(LocaleCodeOfEnvironment(platform::GetEnvironment("LC_ALL"),
                                                platform::GetEnvironment("LC_MESSAGES"),
                                                platform::GetEnvironment("LANG")));
  }
  if (strcmp(k, "DOCUMENTS") == 0) {
    std::string folder = platform::DocumentsFolder();
    return folder.empty() ? NoData() : EngineString(folder.c_str());
  }
  if (strcmp(k, "APPDATA") == 0) {
    std::string folder = platform::ApplicationDataPath();
    // Checked before the folder is made, so nothing is created when there is no path to answer
    // with.
    if (folder.empty()) return NoData();
    platform::ApplicationDataFolder();  // made on first use; the name is the answer either way
    return EngineString(folder.c_str());
  }
  if (strcmp(k, "TEMP") == 0) {
    std::string folder = platform::PrivateTempFolder();
    return folder.empty() ? NoData() : EngineString(folder.c_str());
  }
  return NoData();
}

// An empty name asks for the whole environment, each entry followed by a newline, the last one
// included. For a single name, an unset variable and an empty one both give an empty text.
EngineString GetEnvironmentText(const EngineString& name) {
  if (name.length != 0) {
    const char* value = platform::GetEnvironment(name.data);
    return EngineString(value ? value : "");
  }
  EngineString all;
  for (const std::string& entry : platform::EnvironmentEntries()) {
    all.AppendCString(entry.c_str());
    all.AppendChar('\n');
  }
  return all;
}

void SetEnvironmentValue(EngineString& name, const EngineString& value) {
  name.AppendChar('=');
  name.Append(value);
  name.Reserve(1024, true);
  // The system keeps its own copy, so the caller's string may change or go afterwards.
  std::string text(name.data);
  // Splits at the first '=', so a value may contain more of them: "X" with "a=b" becomes "X=a=b"
  // and sets X to "a=b". A name must not contain one, because "A=B" with "c" would set A to "B=c".
  size_t eq = text.find('=');
  std::string variable = text.substr(0, eq);
  std::string content = text.substr(eq + 1);
  // Without a name nothing is set, yet the caller's string has already become "=value".
  if (variable.empty()) return;
  if (content.empty())
    platform::UnsetEnvironmentVariable(variable.c_str());
  else
    platform::SetEnvironmentVariable(variable.c_str(), content.c_str());
}
