/*
 * Checks the text functions in two ways: tables of fixed cases with expected results, and random
 * texts compared with plain std::string reference versions. Many tables also run through the
 * references, so an error in either side shows. E and Text convert between the string types
 * without losing zero bytes, and ExpectValid checks the string's own state after an operation. The
 * random generators have fixed seeds, so a failing round can be repeated.
 */
#include "runtime/text_functions.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Built from the stored length, so comparisons also see zero bytes and anything behind them.
std::string Text(const EngineString& s) { return std::string(s.data, size_t(s.length)); }
// Keeps embedded zero bytes, which a conversion from a C string would cut off.
EngineString E(const std::string& s) { return EngineString::FromBytes(s.data(), int32_t(s.size())); }

// States what a finished string must satisfy: a buffer that is not null, the shared empty buffer
// exactly when the capacity is 0, room for the terminator, and a zero byte at the stored length.
void ExpectValid(const EngineString& s) {
  // An ASSERT leaves this function on failure, so the later reads do not go through a null
  // pointer.
  ASSERT_NE(s.data, nullptr);
  EXPECT_EQ(s.capacity == 0, s.data == SharedEmptyBuffer);
  if (s.capacity) {
    EXPECT_GE(s.capacity, uint32_t(s.length) + 1);
  }
  EXPECT_EQ(s.data[s.length], 0);
}

// Reference versions over std::string, written from the rules and not from the code.

std::string RefSubstring(const std::string& t, int start, int count) {
  // Tested first because substr throws for a start beyond the size.
  if (start < 0 || size_t(start) >= t.size()) return "";
  if (count == 0) return "";
  return t.substr(size_t(start), count < 0 ? std::string::npos : size_t(count));
}

int RefFindFrom(const std::string& h, const std::string& n, int start) {
  // std::string finds an empty needle at every position, while the functions under test report -1,
  // so this case is answered before find is asked.
  if (n.empty() || start >= int(h.size())) return -1;
  size_t r = h.find(n, size_t(start < 0 ? 0 : start));
  return r == std::string::npos ? -1 : int(r);
}

int RefFindLastFrom(const std::string& h, const std::string& n, int position) {
  if (n.empty()) return -1;
  // A negative position becomes the last start that fits. It stays negative when the needle is
  // longer than the text, which the next line turns into -1.
  if (position < 0) position = int(h.size()) - int(n.size());
  if (position < 0) return -1;
  size_t r = h.rfind(n, size_t(position));
  return r == std::string::npos ? -1 : int(r);
}

std::string RefReplaceAll(std::string t, const std::string& f, const std::string& r) {
  if (f.empty()) return t;
  // Resuming behind the inserted text is what lets "b" to "bb" end; resuming at the hit would find
  // the new b for ever.
  for (size_t at = t.find(f); at != std::string::npos; at = t.find(f, at + r.size()))
    t.replace(at, f.size(), r);
  return t;
}

std::string RefTrimRight(const std::string& t, const std::string& set) {
  if (set.empty()) return t;
  size_t last = t.find_last_not_of(set);
  // npos means that every byte belongs to the set, or that there was no text, so nothing remains.
  return last == std::string::npos ? "" : t.substr(0, last + 1);
}

std::string RefTrimLeft(const std::string& t, const std::string& set) {
  if (set.empty()) return t;
  size_t first = t.find_first_not_of(set);
  return first == std::string::npos ? "" : t.substr(first);
}

std::string RefHex(const std::string& bytes, bool upper) {
  std::string out;
  // Two digits and the terminator. The loop variable is unsigned, since a negative char would
  // print as more than two digits.
  char pair[3];
  for (unsigned char c : bytes) {
    snprintf(pair, sizeof pair, upper ? "%02X" : "%02x", c);
    out += pair;
  }
  return out;
}

std::string RefUrlEncode(const std::string& t) {
  std::string out;
  char escape[16];
  for (unsigned char c : t) {
    // The test against 128 confines isalnum to ASCII, whatever the locale says about higher bytes.
    if (isalnum(c) && c < 128) {
      out += char(c);
    } else if (c >= 128) {
      // Two escapes make six characters, well within the 16 bytes. For 0xE9 they are %c3%a9.
      snprintf(escape, sizeof escape, "%%%02x%%%02x", c > 191 ? 0xC3 : 0xC2, (c & 63) | 128);
      out += escape;
    } else {
      snprintf(escape, sizeof escape, "%%%02x", c);
      out += escape;
    }
  }
  return out;
}

std::string RefUtf8ToLatin1(const std::string& t) {
  std::string out;
  size_t i = 0;
  auto at = [&](size_t k) { return unsigned(static_cast<unsigned char>(t[k])); };
  while (i < t.size()) {
    unsigned c = at(i);
    // The top bits give the sequence length: 110 means two bytes, 1110 means three. A size of 0
    // marks a stray continuation byte or the lead of a longer sequence.
    size_t size = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 0;
    // Only one byte is dropped, so whatever follows is judged afresh. For "a\xE2\x82" the lead is
    // too close to the end, then 0x82 goes as a stray, leaving "a".
    if (size == 0 || i + size > t.size()) {
      ++i;
      continue;
    }
    // Multiplying by 64 and 4096 places the six-bit groups, as the shifts by 6 and 12 do in the
    // tested function.
    unsigned code = size == 1 ? c
                    : size == 2 ? (c & 31) * 64 + (at(i + 1) & 63)
                                : (c & 15) * 4096 + (at(i + 1) & 63) * 64 + (at(i + 2) & 63);
    out += code <= 255 ? char(code) : ' ';
    i += size;
  }
  return out;
}

std::string RefUrlDecode(const std::string& t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '+') {
      out += ' ';
    } else if (t[i] != '%') {
      out += t[i];
    } else if (i + 2 < t.size() && isxdigit(static_cast<unsigned char>(t[i + 1])) &&
               isxdigit(static_cast<unsigned char>(t[i + 2]))) {
      // Both characters were checked as hexadecimal digits, so stoi can neither throw nor stop
      // early.
      out += char(std::stoi(t.substr(i + 1, 2), nullptr, 16));
      // Together with the loop's own step this passes the three characters of the escape.
      i += 2;
    } else {
      i += 1;  // with the loop's step: '%' and the next character go
    }
  }
  // Folding the finished text as a whole lets a sequence join bytes from several escapes, or
  // escapes and plain bytes.
  return RefUtf8ToLatin1(out);
}

// Every field between delimiters; an empty text has none, a closing delimiter opens no
// field; dropping removes every empty field.
std::vector<std::string> RefSplit(std::string t, const std::string& delimiters, bool drop) {
  // Cuts at the first zero byte. Without one, find gives npos and substr keeps the whole text.
  t = t.substr(0, t.find('\0'));
  std::vector<std::string> fields;
  if (t.empty()) return fields;
  std::string field;
  for (char c : t) {
    if (delimiters.find(c) != std::string::npos) {
      fields.push_back(field);
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(field);
  // Removes one empty field at most, the one opened by a closing delimiter: "x,," collects "x", ""
  // and "", and keeps "x" and "".
  if (fields.back().empty()) fields.pop_back();
  if (drop) std::erase(fields, std::string());
  return fields;
}

// Goes by the array's dimension and not by its buffer, so elements left from an earlier, longer
// split are not reported.
std::vector<std::string> Parts(const StringArray& a) {
  std::vector<std::string> parts;
  for (int32_t i = 0; i < StringArrayDimSize(a, 0); ++i) parts.push_back(Text(NumberArrayAt(a, i)));
  return parts;
}

TEST(TextFunctions, SubstringTable) {
  struct Case { const char* text; int start; int count; const char* want; } cases[] = {
      {"hello", 2, -1, "llo"}, {"hello", 4, 10, "o"}, {"hello", 5, 1, ""}, {"hello", -1, 2, ""},
      {"hello", 0, 0, ""}, {"hello", 0, 5, "hello"}, {"hello", 1, 3, "ell"},
      {"hello", 1, INT32_MAX, "ello"}, {"hello", 0, INT32_MIN, "hello"}, {"", 0, -1, ""},
  };
  // The rows cover a start at the last byte, at the length and below 0, and counts of 0, past the
  // end and at both integer limits. Each result is compared with the table and with the reference.
  for (auto c : cases) {
    EngineString s = Substring(EngineString(c.text), c.start, c.count);
    EXPECT_EQ(Text(s), c.want) << c.text << " " << c.start << " " << c.count;
    EXPECT_EQ(Text(s), RefSubstring(c.text, c.start, c.count));
    ExpectValid(s);
  }
  // The cut begins on a zero byte, so a copy that treats the text as a C string would return
  // nothing.
  EXPECT_EQ(Text(Substring(E(std::string("a\0bc", 4)), 1, 2)), std::string("\0b", 2));
}

TEST(TextFunctions, CaseChangesOnlyAsciiLetters) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += char(c);
  EngineString source = E(all);
  EngineString upper = ToUpperCopy(source);
  EngineString lower = ToLowerCopy(source);
  for (int c = 0; c < 256; ++c) {
    // Upper and lower case ASCII letters lie 32 apart; every other byte must come back unchanged.
    char u = c >= 'a' && c <= 'z' ? char(c - 32) : char(c);
    char l = c >= 'A' && c <= 'Z' ? char(c + 32) : char(c);
    EXPECT_EQ(upper.data[c], u) << c;
    EXPECT_EQ(lower.data[c], l) << c;
  }
  EXPECT_EQ(Text(source), all);  // copies leave the source alone
  // 0xC9 and 0xE9 are the two cases of one Latin-1 letter, so they would change if case mapping
  // went beyond ASCII.
  EngineString s("MiXeD \xC9\xE9");
  s.ToLowerInPlace();
  EXPECT_EQ(Text(s), "mixed \xC9\xE9");
  s.ToUpperInPlace();
  EXPECT_EQ(Text(s), "MIXED \xC9\xE9");
  EngineString empty;
  empty.ToUpperInPlace();
  // Changing the case of an empty string must leave it on the shared buffer.
  EXPECT_EQ(empty.data, SharedEmptyBuffer);
}

TEST(TextFunctions, TrimmingTable) {
  struct Case { std::string text, set; } cases[] = {
      {"  ab  ", " "}, {"xxx", "x"}, {"", " "}, {"abc", ""}, {"-+a-+b+-", "+-"},
      {std::string("\0a\0", 3), std::string("\0", 1)}, {"abc", "cba"}, {"a b", " "},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Text(TrimRightChars(E(c.text), E(c.set))), RefTrimRight(c.text, c.set)) << c.text;
    EXPECT_EQ(Text(TrimLeftChars(E(c.text), E(c.set))), RefTrimLeft(c.text, c.set)) << c.text;
  }
  EXPECT_EQ(Text(TrimRightChars(E("xxx"), E("x"))), "");
  // Trimming everything away has to give the shared empty buffer, not an allocated string of
  // length 0.
  EXPECT_EQ(TrimLeftChars(E("xxx"), E("x")).data, SharedEmptyBuffer);
}

TEST(TextFunctions, TrimControlTail) {
  struct Case { std::string text, want; } cases[] = {
      {"line\r\n", "line"}, {"a\t\x1F", "a"}, {"a\x7F", "a\x7F"}, {"a\x80\xFF", "a\x80\xFF"},
      {"\r\n", ""}, {"", ""}, {std::string("a\0\0", 3), "a"}, {" a ", " a "},
  };
  // Bytes below 32 at the end are expected to go, while blanks, 0x7F and bytes from 128 up stay.
  for (auto& c : cases) {
    EngineString s = E(c.text);
    uint32_t capacity = s.capacity;
    s.TrimControlTail();
    EXPECT_EQ(Text(s), c.want);
    // Cutting must neither reallocate nor shrink.
    EXPECT_EQ(s.capacity, capacity);
    ExpectValid(s);
    // Looks behind the new end: each byte cut off must have been overwritten with zero, not just
    // hidden by a shorter length.
    for (size_t i = c.want.size(); i < c.text.size(); ++i) EXPECT_EQ(s.data[i], 0);
  }
}

TEST(TextFunctions, FindBytesEdgeCases) {
  EXPECT_EQ(FindBytes("", 0, "a", 1), -1);
  EXPECT_EQ(FindBytes("abc", 3, "abc", 3), 0);
  EXPECT_EQ(FindBytes("abc", 3, "abd", 3), -1);
  EXPECT_EQ(FindBytes("ab", 2, "abc", 3), -1);
  EXPECT_EQ(FindBytes("abc", 3, "", 0), -1);
  EXPECT_EQ(FindBytes(nullptr, 3, "a", 1), -1);
  EXPECT_EQ(FindBytes("abc", 3, nullptr, 1), -1);
  // The needle is a zero byte and c. The zero byte at 1 is followed by b, so only offset 3
  // matches.
  EXPECT_EQ(FindBytes("a\0b\0c", 5, "\0c", 2), 3);
  EXPECT_EQ(FindBytes("xxxxxabcab", 10, "cab", 3), 7);
  // Bytes above 127 would give negative table indexes if they were used as signed characters.
  EXPECT_EQ(FindBytes("\xFF\xFE\xFF", 3, "\xFE\xFF", 2), 1);
  // The haystack is read only within its given length.
  EXPECT_EQ(FindBytes("abcabc", 4, "bc", 2), 1);
  EXPECT_EQ(FindBytes("abcabc", 5, "bc", 2), 1);
  // The b exists in memory but lies outside the three bytes given.
  EXPECT_EQ(FindBytes("aaab", 3, "ab", 2), -1);
}

TEST(TextFunctions, FindFromAndFindLastFromTable) {
  struct Case { std::string h, n; int at; } cases[] = {
      {"abcabc", "bc", 0}, {"abcabc", "bc", 2}, {"abcabc", "bc", 5}, {"abcabc", "bc", 6},
      {"abcabc", "bc", -1}, {"abcabc", "bc", 100}, {"abcabc", "x", 0}, {"aaaa", "aa", 1},
      {"aaaa", "aa", -1}, {"ab", "abc", -1}, {"", "a", 0}, {"abc", "", 0}, {"abc", "abc", -1},
      {"abcab", "ab", 2}, {"abcab", "ab", 3}, {"abcab", "ab", 4}, {"xyz", "z", -5},
  };
  // None of these texts holds a zero byte, so scanned and stored lengths agree and all four
  // overloads of each search must give the same answer.
  for (auto& c : cases) {
    SCOPED_TRACE(c.h + " / " + c.n + " @ " + std::to_string(c.at));
    EngineString h = E(c.h), n = E(c.n);
    int wantFrom = RefFindFrom(c.h, c.n, c.at);
    int wantLast = RefFindLastFrom(c.h, c.n, c.at);
    EXPECT_EQ(FindFrom(h, n, c.at), wantFrom);
    EXPECT_EQ(FindFrom(h, c.n.c_str(), c.at), wantFrom);
    EXPECT_EQ(FindFrom(c.h.c_str(), n, c.at), wantFrom);
    EXPECT_EQ(FindFrom(c.h.c_str(), c.n.c_str(), c.at), wantFrom);
    EXPECT_EQ(FindLastFrom(h, n, c.at), wantLast);
    EXPECT_EQ(FindLastFrom(h, c.n.c_str(), c.at), wantLast);
    EXPECT_EQ(FindLastFrom(c.h.c_str(), n, c.at), wantLast);
    EXPECT_EQ(FindLastFrom(c.h.c_str(), c.n.c_str(), c.at), wantLast);
  }
  EXPECT_EQ(FindFrom(E("abc"), E("c"), 3), -1);
  // Both -1 and 1000 mean the last start that fits, 6 - 3 = 3.
  EXPECT_EQ(FindLastFrom(E("abcabc"), E("abc"), -1), 3);
  EXPECT_EQ(FindLastFrom(E("abcabc"), E("abc"), 1000), 3);
  // Stored lengths against scanned ones: the C-string forms stop at a NUL.
  EngineString withNul = E(std::string("ab\0ab", 5));
  EXPECT_EQ(FindFrom(withNul, "ab", 1), 3);
  // As a C string the text is just "ab"; from 1 only "b" remains, too short for the needle.
  EXPECT_EQ(FindFrom(withNul.data, "ab", 1), -1);
}

// Declared ahead because the backward search test uses it before its definition.
std::string RandomText(std::mt19937& rng, const std::string& alphabet, int maxLength);

// The last occurrence found by walking every occurrence from the start, each one searched
// again one byte after the previous start: the reference for the backward search.
int32_t LastByForwardWalk(const std::string& h, const std::string& n, int32_t position) {
  if (position < 0) {
    position = int32_t(h.size()) - int32_t(n.size());
    if (position < 0) return -1;
  }
  int32_t last = -1;
  for (uint32_t from = 0; from < h.size();) {
    int32_t r = FindBytes(h.data() + from, uint32_t(h.size()) - from, n.data(), uint32_t(n.size()));
    // Starts come in rising order, so the first one past position ends the walk. The sum is taken
    // in 64 bits.
    if (r < 0 || int64_t(from) + r > position) break;
    last = int32_t(from) + r;
    // One byte onward, not a needle's length, so overlapping hits count: "aa" in "aaaaa" is found
    // at 0, 1, 2 and 3, where whole steps would end at 2.
    from = uint32_t(last) + 1;
  }
  return last;
}

// Periodic texts are the hard case for a backward skip, since too long a step jumps over an
// overlapping hit. Other rows cover needles longer than the text, empty ones, and positions at the
// integer limits.
TEST(TextFunctions, FindLastFromPeriodicAndEdgeCases) {
  struct Case { std::string h, n; int32_t position, want; } cases[] = {
      {"abababab", "abab", -1, 4},   {"abababab", "abab", 3, 2},   {"abababab", "abab", 4, 4},
      {"abababab", "abab", 100, 4},  {"abababab", "abab", 1, 0},   {"abababab", "baba", 0, -1},
      {"aaaaa", "aa", -1, 3},        {"aaaaa", "aa", 0, 0},        {"aaaaa", "aa", 4, 3},
      {"aaaaa", "aaaaa", -1, 0},     {"aaaaa", "aaaaa", 0, 0},     {"aaaaa", "aaaaaa", 10, -1},
      {"aaaaa", "aaaaaa", -1, -1},   {"abcabc", "", 3, -1},        {"", "", -1, -1},
      {"", "a", 5, -1},              {"abc", "c", INT32_MAX, 2},   {"abc", "a", INT32_MIN, 0},
      {"abc", "c", INT32_MIN, 2},    {"abcab", "ab", -2, 3},       {"abcab", "ab", 2, 0},
      {"xyxyx", "xyx", -1, 2},       {"xyxyx", "xyx", 1, 0},       {"baaa", "b", 0, 0},
      {"aaab", "b", 2, -1},          {"aaab", "b", 3, 3},          {"abc", "abc", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h + " / " + c.n + " @ " + std::to_string(c.position));
    // Confirms the expected value against the forward walk first, so that a later failure points
    // at the backward search.
    ASSERT_EQ(LastByForwardWalk(c.h, c.n, c.position), c.want);
    EngineString h = E(c.h), n = E(c.n);
    EXPECT_EQ(FindLastFrom(h, n, c.position), c.want);
    EXPECT_EQ(FindLastFrom(h, c.n.c_str(), c.position), c.want);
    EXPECT_EQ(FindLastFrom(c.h.c_str(), n, c.position), c.want);
    EXPECT_EQ(FindLastFrom(c.h.c_str(), c.n.c_str(), c.position), c.want);
  }
}

TEST(TextFunctions, FindLastFromAgreesWithTheForwardWalk) {
  // The fixed seed makes every run try the same texts.
  std::mt19937 random(2024);
  // One to three different letters make repeats and near misses frequent, and the last alphabet
  // mixes in zero bytes.
  for (const std::string& alphabet : std::vector<std::string>{"a", "ab", "abc", std::string("a\0b", 3)}) {
    for (int round = 0; round < 400; ++round) {
      std::string h = RandomText(random, alphabet, 40);
      std::string n = RandomText(random, alphabet, 5);
      // Every third round takes the needle from the text itself, so hits are certain. substr
      // shortens a piece that would run past the end.
      if (round % 3 == 0 && !h.empty()) n = h.substr(random() % h.size(), 1 + random() % 4);  // one that occurs
      EngineString hs = E(h), ns = E(n);
      // Runs from below zero to two past the end, covering the negative rule, every real start and
      // the cap.
      for (int32_t position = -3; position <= int32_t(h.size()) + 2; ++position) {
        SCOPED_TRACE(::testing::Message() << round << ": " << h.size() << " bytes, needle " << n.size() << " @ "
                                          << position);
        ASSERT_EQ(FindLastFrom(hs, ns, position), LastByForwardWalk(h, n, position));
      }
    }
  }
}

TEST(TextFunctions, FindFirstOfAndNotOf) {
  const char* t = "hello, world";
  EXPECT_EQ(FindFirstOf(t, ",w"), t + 5);
  EXPECT_EQ(FindFirstOf(t, "xyz"), nullptr);
  EXPECT_EQ(FindFirstOf(t, ""), nullptr);
  EXPECT_EQ(FindFirstOf("", "a"), nullptr);
  // The set holds h, e and l, so the scan passes "hell" and stops at the o.
  EXPECT_EQ(FindFirstNotOf(t, "leh"), t + 4);
  // With an empty set the first byte already counts as outside it.
  EXPECT_EQ(FindFirstNotOf(t, ""), t);
  EXPECT_EQ(FindFirstNotOf("", ""), nullptr);
  EXPECT_EQ(FindFirstNotOf("aaa", "a"), nullptr);
  const char* high = "a\xE9z";
  // 0xE9 is negative as a signed char, so this also covers the index conversion in the byte table.
  EXPECT_EQ(FindFirstOf(high, "\xE9"), high + 1);
  EXPECT_EQ(FindFirstNotOf(high, "a"), high + 1);
}

TEST(TextFunctions, ReplaceAllTable) {
  struct Case { std::string text, find, replacement, want; } cases[] = {
      {"abab", "ab", "x", "xx"}, {"b", "b", "bb", "bb"}, {"abcdef", "abc", "", "def"},
      {"abc", "", "x", "abc"}, {"aaa", "a", "b", "bbb"}, {"aaaa", "aa", "a", "aa"},
      {"hello world", "o", "0", "hell0 w0rld"}, {"xyz", "q", "r", "xyz"},
      {"aaa", "aa", "bb", "bba"}, {"", "a", "b", ""}, {"a.b.c", ".", "::", "a::b::c"},
      {std::string("a\0b", 3), std::string("\0", 1), "-", "a-b"},
  };
  // The rows include growing, shrinking and equal-length replacements, which take different paths,
  // and cases such as "b" to "bb" where the inserted text contains what is searched for.
  for (auto& c : cases) {
    EngineString text = E(c.text);
    EngineString got = ReplaceAll(text, E(c.find), E(c.replacement));
    EXPECT_EQ(Text(got), c.want) << c.text;
    EXPECT_EQ(Text(got), RefReplaceAll(c.text, c.find, c.replacement)) << c.text;
    EXPECT_EQ(Text(ReplaceAllCopy(text, E(c.find), E(c.replacement))), c.want);
    // The source must be unchanged, also on the equal-length path, which overwrites a copy.
    EXPECT_EQ(Text(text), c.text);
    ExpectValid(got);
  }
  EngineString same("aXa");
  // One object serves as text, search and replacement, so writing into any argument would show.
  EXPECT_EQ(Text(ReplaceAll(same, same, same)), "aXa");
}

TEST(TextFunctions, HexEncodingAndPairs) {
  const unsigned char bytes[] = {0x01, 0xAB, 0x00, 0xFF};
  EXPECT_EQ(Text(HexEncode(bytes, 2, 1)), "01AB");
  EXPECT_EQ(Text(HexEncode(bytes, 2, 0)), "01ab");
  EXPECT_EQ(Text(HexEncode(bytes, 4, 0)), "01ab00ff");
  EXPECT_EQ(Text(HexEncode(bytes, 0, 0)), "");
  // A negative count gives an empty string, like 0.
  EXPECT_EQ(Text(HexEncode(bytes, -3, 0)), "");
  struct Pair { char a, b; int32_t want; } pairs[] = {
      {'4', '1', 0x41}, {'f', 'F', 255}, {'0', '0', 0}, {'A', '9', 0xA9},
      {'g', '0', 'g' * 16}, {'0', 'z', 'z'}, {'\xFF', '1', -16 + 1}, {'1', '\x80', 16 - 128},
  };
  // The later pairs hold characters that are not digits and fix the signed reading: '1' with
  // '\x80' is 16 - 128 = -112.
  for (auto p : pairs) EXPECT_EQ(HexPairToByte(p.a, p.b), p.want) << p.a << p.b;
}

TEST(TextFunctions, UrlEncodingTable) {
  struct Case { std::string text, want; } cases[] = {
      {" ", "%20"}, {"\xE9", "%c3%a9"}, {"\xA0", "%c2%a0"}, {"\xBF", "%c2%bf"}, {"\xC0", "%c3%80"},
      {"\xFF", "%c3%bf"}, {"Az09", "Az09"}, {"-.", "%2d%2e"}, {"a+b", "a%2bb"},
      {std::string("\0", 1), "%00"}, {"", ""}, {"~_", "%7e%5f"},
  };
  // 0xBF and 0xC0 sit on the two sides of the change of lead byte from %c2 to %c3. The text "a+b"
  // shows that plus is escaped, since decoding would turn a bare one into a blank.
  for (auto& c : cases) {
    EXPECT_EQ(Text(UrlEncode(E(c.text))), c.want);
    EXPECT_EQ(Text(UrlEncode(E(c.text))), RefUrlEncode(c.text));
  }
}

TEST(TextFunctions, UrlDecodingTable) {
  struct Case { std::string text, want; } cases[] = {
      {"%41+%4a", "A J"}, {"%zz", "z"}, {"abc%", "abc"}, {"%c3%a9", "\xE9"}, {"%C3%A9", "\xE9"},
      {"%4", ""}, {"%4z", "z"}, {"%%41", "41"}, {"a%2", "a"}, {"+", " "}, {"%00x", std::string("\0x", 2)},
      {"%e2%82%ac", " "}, {"%f0%9f%98%80", ""}, {"\xC3", ""}, {"", ""},
  };
  // Rows such as "%4", "a%2" and "abc%" end inside an escape. In "%%41" the first '%' takes the
  // second with it, leaving "41".
  for (auto& c : cases) {
    EngineString got = UrlDecode(E(c.text));
    EXPECT_EQ(Text(got), c.want) << c.text;
    EXPECT_EQ(Text(got), RefUrlDecode(c.text)) << c.text;
    ExpectValid(got);
  }
}

TEST(TextFunctions, Utf8FoldingTable) {
  struct Case { std::string text, want; } cases[] = {
      {"\xC3\xA9", "\xE9"}, {"\xE2\x82\xAC", " "}, {"\xF0\x9F\x98\x80", ""}, {"\xC3", ""},
      {"a\xE2\x82", "a"}, {"\xC5\x93x", " x"}, {"\x80\xBF", ""}, {"\xC3" "A", "\xC1"},
      {"\xE0\x83\xA9", "\xE9"}, {"\xE0\x80\xA9", ")"}, {"plain", "plain"}, {std::string("\0\xC2\xA0", 3), std::string("\0\xA0", 2)},
      {"\xC2", ""}, {"\xE2\x82", ""},
  };
  // Continuation bytes are masked and not checked, so odd sequences have fixed results too: 0xE0
  // 0x83 0xA9 gives 3 * 64 + 41 = 233, and 0xE0 0x80 0xA9 gives 41, the closing parenthesis. 0xC5
  // 0x93 gives 339, a blank.
  for (auto& c : cases) {
    EngineString s = E(c.text);
    Utf8ToLatin1InPlace(s);
    EXPECT_EQ(Text(s), c.want) << c.text;
    EXPECT_EQ(Text(s), RefUtf8ToLatin1(c.text)) << c.text;
    ExpectValid(s);
  }
  // A lead byte at the very end is dropped: its "next" byte is the terminator, not text.
  EngineString tail = E("ab\xC3");
  Utf8ToLatin1InPlace(tail);
  EXPECT_EQ(Text(tail), "ab");
}

TEST(TextFunctions, CharacterCodes) {
  // The code is 233 and not the negative value a signed char would give.
  EXPECT_EQ(FirstCharCode(E("\xE9x")), 233);
  EXPECT_EQ(FirstCharCode(EngineString()), 0);
  EngineString abc("abc");
  EXPECT_EQ(CharCodeAt(abc, 0), 'a');
  EXPECT_EQ(CharCodeAt(abc, 2), 'c');
  EXPECT_EQ(CharCodeAt(abc, 3), 0);
  EXPECT_EQ(CharCodeAt(abc, -1), 0);
  EXPECT_EQ(CharCodeAt(E("\xFF"), 0), 255);

  EngineString nul = CharFromCode(0);
  EXPECT_EQ(nul.length, 1);
  EXPECT_EQ(nul.data[0], 0);
  EXPECT_EQ(Text(CharFromCode('A')), "A");
  // 0x141 is 321; keeping the low eight bits leaves 65, the letter A.
  EXPECT_EQ(Text(CharFromCode(0x141)), "A");
  EXPECT_EQ(Text(CharFromCode(-1)), "\xFF");
  // Each result is its own string.
  EngineString first = CharFromCode('x');
  EngineString second = CharFromCode('y');
  EXPECT_EQ(Text(first), "x");
  EXPECT_EQ(Text(second), "y");
  EXPECT_NE(first.data, second.data);
}

TEST(TextFunctions, FormatNumberFixedTable) {
  struct Case { double width, decimals, value; const char* want; } cases[] = {
      {8, 2, 3.14159, "    3.14"}, {-8, 2, 3.14159, "3.14    "}, {0, 0, 2.5, "2"},
      {0, 0, 0.5, "0"}, {0, 0, 3.5, "4"}, {0, 0, -2.5, "-2"}, {0, 2, 2.675, "2.67"},
      {4, 0, 12, "  12"}, {4, 0, -1, "  -1"}, {4, 0, 12345, "12345"}, {4.9, 0.9, 7, "   7"},
      {-4.9, 1.9, 7, "7.0 "}, {0, -5, 3.75, "4"}, {3, 0, -0.0, " -0"}, {1, 1, 0.25, "0.2"},
  };
  // Ties such as 2.5 and 0.5 round to the even digit, while 2.675 is stored slightly below its
  // written value and gives 2.67. The number 12345 shows that a width pads and never cuts, and
  // -0.0 keeps its sign.
  for (auto c : cases) {
    EngineString s = FormatNumberFixed(c.width, c.decimals, c.value);
    EXPECT_EQ(Text(s), c.want) << c.width << " " << c.decimals << " " << c.value;
    ExpectValid(s);
  }
}

TEST(TextFunctions, FormatNumberFixedStaysInsideItsBuffer) {
  const double kInf = std::numeric_limits<double>::infinity();
  const double extremes[] = {0, 1, -1, 1e9, -1e9, 1e300, 2147483648.0, -2147483649.0, 1e30,
                             std::nan(""), kInf, -kInf};
  const double values[] = {0, 3.14159, -1e308, 1e308, std::nan(""), kInf, 5e-324};
  // Every width meets every precision and value, 12 * 12 * 7 = 1008 calls, including doubles no
  // 32-bit integer can hold.
  for (double w : extremes)
    for (double d : extremes)
      for (double v : values) {
        EngineString s = FormatNumberFixed(w, d, v);
        ExpectValid(s);
        EXPECT_LE(s.length, 143) << w << " " << d << " " << v;
        // Even infinities and not-a-number must give some text.
        EXPECT_GT(s.length, 0);
      }
  // Wide fields are cut at 143 characters, the decimals held to 99.
  EXPECT_EQ(FormatNumberFixed(1e9, 0, 1).length, 143);
  // The width is negative, so the digit comes first and padding follows; the cut takes blanks from
  // the end.
  EXPECT_EQ(Text(FormatNumberFixed(-1e9, 0, 1)).substr(0, 2), "1 ");
  // 99 decimals are one 5 and 98 zeros, 101 characters in all, so this result is not cut.
  EXPECT_EQ(Text(FormatNumberFixed(0, 1e9, 0.5)), "0." + std::string(1, '5') + std::string(98, '0'));
  // 1e308 alone has 309 digits before the point, so the cut falls inside the whole-number part.
  EXPECT_EQ(Text(FormatNumberFixed(0, 99, 1e308)).size(), 143u);
}

TEST(TextFunctions, SplitTextTable) {
  struct Case { std::string text, delimiters; int drop; std::vector<std::string> want; } cases[] = {
      {"a,,b", ",", 0, {"a", "", "b"}}, {"a,,b", ",", 1, {"a", "b"}}, {",a", ",", 0, {"", "a"}},
      {",a", ",", 1, {"a"}}, {"a,", ",", 0, {"a"}}, {"", ",", 0, {}}, {",", ",", 0, {""}},
      {",,", ",", 1, {}}, {"a b;c", " ;", 0, {"a", "b", "c"}}, {"abc", "", 0, {"abc"}},
      {std::string("a,b\0,c", 6), ",", 0, {"a", "b"}}, {"  x  y ", " ", 1, {"x", "y"}},
      {"x,,", ",", 0, {"x", ""}},
  };
  // One array serves all rows, so each split must also clear what the row before left behind.
  StringArray array;
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t n = SplitText(E(c.text), array, E(c.delimiters), c.drop);
    EXPECT_EQ(n, int32_t(c.want.size()));
    EXPECT_EQ(Parts(array), c.want);
    EXPECT_EQ(Parts(array), RefSplit(c.text, c.delimiters, c.drop != 0));
    // The result has one dimension, so the second must read 0.
    EXPECT_EQ(array.dim2, 0);
  }
}

TEST(TextFunctions, SplitTextOfAnElementOfItsOwnArray) {
  StringArray array;
  // The delimiter does not occur, so the whole text becomes element 0.
  SplitText(E("one two three"), array, E("|"), 0);
  ASSERT_EQ(array.dim1, 1);
  // The text lives in element 0, which the split overwrites first.
  int32_t n = SplitText(array.data[0], array, E(" "), 1);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Parts(array), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(array.count, 3);
  EXPECT_EQ(array.dimCount, 1);
  // A later split forgets the old shape, also a second dimension, and keeps the buffer.
  DimStringArray(array, 3, 2);
  EngineString* buffer = array.data;
  EXPECT_EQ(SplitText(E("z"), array, E(","), 0), 1);
  EXPECT_EQ(array.dim2, 0);
  EXPECT_EQ(array.dimCount, 1);
  // The same address shows that the split refilled the old buffer and did not allocate another.
  EXPECT_EQ(array.data, buffer);
  EXPECT_EQ(array.capacity, 64);
  // No parts leave an empty shape over the same buffer.
  EXPECT_EQ(SplitText(E(",,"), array, E(","), 1), 0);
  // With no part added, the shape stays empty: no dimensions, not one dimension of size 0.
  EXPECT_EQ(array.dimCount, 0);
  EXPECT_EQ(array.data, buffer);
}

TEST(TextFunctions, SplitTextGrowsTheArrayPastItsBlock) {
  // 64 parts: the 64th push outgrows the first block of 64 and re-dimensions to 128.
  std::string text;
  std::vector<std::string> want;
  for (int i = 0; i < 64; ++i) {
    want.push_back(std::to_string(i));
    text += want.back() + ";";
  }
  StringArray array;
  // The text ends in a delimiter, which opens no further part, so the count is 64 and not 65.
  EXPECT_EQ(SplitText(E(text), array, E(";"), 0), 64);
  EXPECT_EQ(Parts(array), want);
  EXPECT_EQ(array.capacity, 128);
}

// Random texts over a small alphabet, so that matches, escapes and sequences are common.
std::string RandomText(std::mt19937& rng, const std::string& alphabet, int maxLength) {
  // Both ends are included, so empty texts occur as well.
  std::uniform_int_distribution<int> length(0, maxLength);
  // The alphabet must not be empty, or the upper bound would wrap around.
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string t(size_t(length(rng)), ' ');
  for (char& c : t) c = alphabet[pick(rng)];
  return t;
}

TEST(TextFunctions, RandomTextsAgreeWithTheReferences) {
  std::mt19937 rng(20240611);
  static const char kLetters[] = "ab\0,";
  // Holds whole and broken escapes, hexadecimal and other letters, and lead and continuation
  // bytes, so random picks often form sequences that are cut short.
  static const char kUrl[] = "%+4aAfFzg1\xC3\xA9\xE2\x82\xAC\xF0\x80\0";
  // The size comes from the array, so the embedded zero byte counts; the 1 taken off is the
  // literal's own terminator.
  const std::string letters(kLetters, sizeof kLetters - 1);
  const std::string url(kUrl, sizeof kUrl - 1);
  // Texts are at most 20 bytes long, so the range reaches below zero and past the end. It also
  // supplies negative counts.
  std::uniform_int_distribution<int> position(-3, 24);
  StringArray array;
  for (int round = 0; round < 3000; ++round) {
    std::string h = RandomText(rng, letters, 20);
    std::string n = RandomText(rng, letters, 3);
    std::string r = RandomText(rng, letters, 3);
    int at = position(rng);
    int count = position(rng);
    SCOPED_TRACE("round " + std::to_string(round));
    EngineString eh = E(h), en = E(n), er = E(r);
    EXPECT_EQ(FindFrom(eh, en, at), RefFindFrom(h, n, at));
    EXPECT_EQ(FindLastFrom(eh, en, at), RefFindLastFrom(h, n, at));
    int found = FindBytes(h.data(), uint32_t(h.size()), n.data(), uint32_t(n.size()));
    // The plain search takes no start, so the reference is asked from 0.
    EXPECT_EQ(found, RefFindFrom(h, n, 0));
    EXPECT_EQ(Text(ReplaceAll(eh, en, er)), RefReplaceAll(h, n, r));
    EXPECT_EQ(Text(Substring(eh, at, count)), RefSubstring(h, at, count));
    EXPECT_EQ(Text(TrimRightChars(eh, en)), RefTrimRight(h, n));
    EXPECT_EQ(Text(TrimLeftChars(eh, en)), RefTrimLeft(h, n));
    EXPECT_EQ(Text(HexEncode(h.data(), int32_t(h.size()), round & 1)), RefHex(h, round & 1));
    // Odd rounds drop empty parts and even rounds keep them.
    int drop = round & 1;
    // The array is carried from round to round, so stale parts would show as a difference.
    SplitText(eh, array, en, drop);
    EXPECT_EQ(Parts(array), RefSplit(h, n, drop != 0));

    std::string u = RandomText(rng, url, 24);
    EngineString eu = E(u);
    EXPECT_EQ(Text(UrlDecode(eu)), RefUrlDecode(u));
    EXPECT_EQ(Text(UrlEncode(eu)), RefUrlEncode(u));
    // Decoding what was encoded gives the bytes back.
    EXPECT_EQ(Text(UrlDecode(UrlEncode(eu))), u);
    EngineString folded = eu;
    Utf8ToLatin1InPlace(folded);
    EXPECT_EQ(Text(folded), RefUtf8ToLatin1(u));
  }
}

}  // namespace
