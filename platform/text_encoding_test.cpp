#include "platform/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp1252ToUtf8, MapsEveryRange) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc", "abc"},
      {"Gr\xfc\xdf", "Gr\xc3\xbc\xc3\x9f"},    // u umlaut, sharp s
      {"\x80", "\xe2\x82\xac"},                // euro sign
      {"\x9f", "\xc5\xb8"},                    // Y diaeresis
      {"\x81", "\xef\xbf\xbd"},                // unassigned
      {"\xa0\xff", "\xc2\xa0\xc3\xbf"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::Cp1252ToUtf8(c.in), c.out) << c.in;
  EXPECT_EQ(platform::Cp1252ToUtf8(nullptr), "");
}

TEST(Utf8ToLatin1, KeepsLatin1AndDropsTheRest) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"ab", "ab"},
      {"\xc3\xbc", "\xfc"},
      {"x\xe2\x82\xacy", "xy"},          // euro sign is not Latin-1
      {"\xf0\x9f\x98\x80z", "z"},        // emoji
      {"\xc3", ""},                      // cut sequence
      {"\x80q", "q"},                    // stray continuation
      {"\xc1\x81", ""},                  // overlong 'A'
      {"\xe0\x81\x81", ""},              // overlong three-byte form
  };
  for (const Case& c : cases) {
    unsigned char buf[32];
    int n = platform::Utf8ToLatin1(c.in, buf, sizeof buf);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(n)), c.out) << c.in;
  }
  unsigned char small[2];
  EXPECT_EQ(platform::Utf8ToLatin1("abcd", small, 2), 2);
}

}  // namespace
