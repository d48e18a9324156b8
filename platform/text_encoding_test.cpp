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

TEST(Utf8ToCp1252, KeepsWhatTheCodePageHasAndDropsTheRest) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"ab", "ab"},
      {"\xc3\xbc", "\xfc"},                        // u umlaut
      {"x\xe2\x82\xacy", "x\x80y"},                // euro sign
      {"\xe2\x80\x9cq\xe2\x80\x9d", "\x93q\x94"},    // curly double quotes
      {"\xe2\x80\x94\xe2\x80\x93", "\x97\x96"},      // em and en dash
      {"\xe2\x84\xa2\xc5\x92\xc5\xb8", "\x99\x8c\x9f"},  // trade mark, OE, Y diaeresis
      {"\xc2\xa0\xc3\xbf", "\xa0\xff"},
      {"\xc2\x85\xc2\x81z", "z"},                  // C1 controls, also where a byte is unassigned
      {"\xe2\x82\xad", ""},                        // a currency sign the code page lacks
      {"\xf0\x9f\x98\x80z", "z"},                  // emoji
      {"\xc3", ""},                                // cut sequence
      {"\x80q", "q"},                              // stray continuation
      {"\xc1\x81", ""},                            // overlong 'A'
      {"\xe0\x81\x81", ""},                        // overlong three-byte form
      {"\xe0\x82\xa0", ""},                        // overlong U+00A0
  };
  for (const Case& c : cases) {
    unsigned char buf[32];
    int n = platform::Utf8ToCp1252(c.in, buf, sizeof buf);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), size_t(n)), c.out) << c.in;
  }
  unsigned char small[2];
  EXPECT_EQ(platform::Utf8ToCp1252("abcd", small, 2), 2);
}

TEST(Utf8ToCp1252, EveryAssignedByteComesBack) {
  for (int b = 1; b < 256; ++b) {
    const char text[2] = {char(b), 0};
    const std::string utf8 = platform::Cp1252ToUtf8(text);
    unsigned char back[8];
    const int n = platform::Utf8ToCp1252(utf8.c_str(), back, sizeof back);
    const bool unassigned = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    ASSERT_EQ(n, unassigned ? 0 : 1) << b;
    if (n) {
      EXPECT_EQ(back[0], b);
    }
  }
}

}  // namespace
