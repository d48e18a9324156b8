/*
 * Splits a command line into the program name and its arguments in one pass over the text.
 * Backslash escapes count in the arguments only. A null or blank line gives an empty list.
 */
#include "platform/process.h"

namespace platform {

std::vector<std::string> SplitCommandLine(const char* line) {
  std::vector<std::string> out;
  if (!line) return out;
  const char* p = line;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (blank(*p)) ++p;
  if (!*p) return out;
  // The program name: no backslash rules, a quote runs to the next quote.
  std::string name;
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') name += *p++;
    if (*p == '"') ++p;
  } else {
    while (*p && !blank(*p)) name += *p++;
  }
  out.push_back(name);
  for (;;) {
    while (blank(*p)) ++p;
    if (!*p) break;
    std::string arg;
    bool quoted = false;
    while (*p && (quoted || !blank(*p))) {
      if (*p == '\\') {
        size_t n = 0;
        while (*p == '\\') {
          ++n;
          ++p;
        }
        // Backslashes are special only before a quote: three give one backslash and a literal
        // quote, two give one backslash and leave the quote to the toggle below.
        if (*p == '"') {
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg += '"';
            ++p;
          }
        } else {
          arg.append(n, '\\');
        }
        continue;
      }
      if (*p == '"') {
        if (quoted && p[1] == '"') {
          arg += '"';
          p += 2;
          continue;
        }
        quoted = !quoted;
        ++p;
        continue;
      }
      arg += *p++;
    }
    // Added even when empty, so a bare "" still counts as an argument.
    out.push_back(arg);
  }
  return out;
}

}  // namespace platform
