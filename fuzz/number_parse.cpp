// The engine's text-to-number scan against the C library on the prefix it accepts.
#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/number_text.h"

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// strtod reads more than the engine only through hexadecimal, "inf" and "nan".
bool StartsWithExtendedForm(const char* p) {
  while (IsSpace(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return true;
  return strncasecmp(p, "inf", 3) == 0 || strncasecmp(p, "nan", 3) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* c = text.c_str();  // the scan stops at the first NUL, as strtod does
  const size_t length = strlen(c);

  int consumed = -1;
  double value = ParseNumberPrefix(c, &consumed);
  if (consumed < 0 || size_t(consumed) > length) abort();

  if (consumed == 0) {
    if (value != 0 || std::signbit(value)) abort();
  } else {
    std::string prefix(c, size_t(consumed));
    char* end = nullptr;
    double reference = strtod(prefix.c_str(), &end);
    if (end != prefix.c_str() + consumed) abort();
    if (memcmp(&reference, &value, sizeof value) != 0) abort();
  }
  char* end = nullptr;
  strtod(c, &end);
  if (end < c + consumed) abort();
  if (end > c + consumed && !StartsWithExtendedForm(c)) abort();

  // Digits only, saturated at the 32-bit limits: strtoll in base 10 has the same grammar.
  errno = 0;
  long long wide = strtoll(c, nullptr, 10);
  int32_t expected = wide > INT32_MAX ? INT32_MAX : wide < INT32_MIN ? INT32_MIN : int32_t(wide);
  if (ParseIntPrefix(c) != expected) abort();
  return 0;
}
