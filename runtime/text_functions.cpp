/*
 * Searches, cuts, trims, replaces, encodes, decodes, formats and splits byte strings by their
 * stored length, so a zero byte is ordinary content except where a C string comes in or a text is
 * split. The FindFrom and FindLastFrom overloads only work out lengths and hand over to one
 * forward and one backward search, and ReplaceAll drives the forward one. Builders reserve the
 * buffer, write the bytes, then set length and terminator themselves. CharFromCode,
 * FormatNumberFixed and SplitText work in static scratch strings that later calls reuse.
 */
#include "runtime/text_functions.h"

#include <cstdio>
#include <cstring>

#include "runtime/error_words.h"
#include "runtime/number_text.h"

namespace {

using ByteSet = bool[256];

// The parameter is a reference to the array, so sizeof covers all 256 entries. The cast keeps
// bytes from 128 up from becoming negative indexes where char is signed.
void FillByteSet(ByteSet& set, const char* bytes, size_t n) {
  memset(set, 0, sizeof(ByteSet));
  for (size_t i = 0; i < n; ++i) set[static_cast<unsigned char>(bytes[i])] = true;
}

// Gives 0 to 255 whatever the signedness of char. The index is not checked; callers keep it below
// the length.
unsigned char ByteAt(const EngineString& s, int32_t i) { return static_cast<unsigned char>(s.data[i]); }

// C-string lengths feed 32-bit offsets; nothing longer can be addressed by them.
uint32_t CLength(const char* text) {
  // A null text counts as length 0, which both searches answer with -1.
  if (!text) return 0;
  size_t n = strlen(text);
  return n > size_t(INT32_MAX) ? uint32_t(INT32_MAX) : uint32_t(n);
}

// A string of exactly these bytes, its length set; n may be 0.
EngineString MakeBytes(const char* bytes, int64_t n) {
  EngineString s;
  // Trimming everything away ends here, with a default string and nothing reserved.
  if (n <= 0) return s;
  if (n > INT32_MAX - 32) FatalOutOfMemory();
  // The terminator goes to data[n], so this relies on Reserve leaving room for one byte beyond n.
  s.Reserve(uint32_t(n), false);
  memcpy(s.data, bytes, size_t(n));
  s.length = int32_t(n);
  s.data[n] = 0;
  return s;
}

// Scratch strings are never destroyed: static destructors and exit handlers run in reverse
// order, and write-backs at exit may still format or split texts.
EngineString& NeverDestroyedString(const char* initial) { return *new EngineString(initial); }

// Searches the tail that begins at start and shifts the hit back: "bc" in "abcabc" from 2 is found
// at 2 in "cabc", giving 4.
int32_t FindFromBytes(const char* haystack, uint32_t haystackLength, const char* needle,
                      uint32_t needleLength, int32_t start) {
  if (start < 0) start = 0;
  // Must come before the subtraction below, which would wrap around for a start past the end.
  if (uint32_t(start) >= haystackLength) return -1;
  int32_t r = FindBytes(haystack + start, haystackLength - uint32_t(start), needle, needleLength);
  return r < 0 ? -1 : r + start;
}

// The last occurrence that starts at or before position, found from the back: the aligned
// haystack byte under the needle's first byte says how far back the next possible start is
// (the first later position of that byte in the needle, or the needle's length).
int32_t FindLastFromBytes(const char* haystack, uint32_t haystackLength, const char* needle,
                          uint32_t needleLength, int32_t position) {
  // The loops below need these checks: an empty needle would wrap needleLength - 1, and a short
  // haystack would wrap the last fitting start.
  if (!haystack || !needle || needleLength == 0 || haystackLength < needleLength) return -1;
  const unsigned char* h = reinterpret_cast<const unsigned char*>(haystack);
  const unsigned char* n = reinterpret_cast<const unsigned char*>(needle);
  uint32_t back[256];
  for (uint32_t& b : back) b = needleLength;
  // Going downward lets the smallest index win, so no possible start is skipped: for "abab", b
  // gets 1 and a gets 2. Index 0 is left out because a step of 0 would never end the search.
  for (uint32_t i = needleLength - 1; i > 0; --i) back[n[i]] = i;
  uint32_t at = haystackLength - needleLength;  // the last start that fits; a negative position asks for it
  if (position >= 0 && uint32_t(position) < at) at = uint32_t(position);
  for (;;) {
    unsigned char c = h[at];
    if (c == n[0] && memcmp(h + at + 1, n + 1, needleLength - 1) == 0) return int32_t(at);
    // The offset is unsigned, so the step is tested before it is taken. For "ab" in "abcab" from
    // 2, the byte c steps back by 2 to offset 0, where the needle matches.
    if (at < back[c]) return -1;
    at -= back[c];
  }
}

// The -1 lets each caller choose: UrlDecode drops a broken escape, while HexPairToByte falls back
// on the character's own code.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Spelled-out ranges keep the result independent of the locale, unlike isalnum.
bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

const char kLowerHex[] = "0123456789abcdef";
const char kUpperHex[] = "0123456789ABCDEF";

// Writes three bytes without a bound or terminator and returns the next write position. UrlEncode
// must have counted the space beforehand.
char* PutEscape(char* out, unsigned char byte) {
  out[0] = '%';
  out[1] = kLowerHex[byte >> 4];
  out[2] = kLowerHex[byte & 15];
  return out + 3;
}

}  // namespace

EngineString Substring(const EngineString& text, int32_t start, int32_t count) {
  if (start < 0 || start >= text.length) return EngineString();
  int64_t rest = int64_t(text.length) - start;
  // Since start lies inside the text, rest is at least 1. For "hello", start 4 and count 10, rest
  // is 1 and the result is "o".
  int64_t n = count < 0 || count > rest ? rest : count;
  // Reached only for a count of 0, as a negative one has already become rest.
  if (n <= 0) return EngineString();
  EngineString s;
  s.Reserve(uint32_t(n) + 1, false);
  memcpy(s.data, text.data + start, size_t(n));
  s.length = int32_t(n);
  s.data[n] = 0;
  return s;
}

EngineString ToUpperCopy(const EngineString& text) {
  EngineString s(text);
  s.ToUpperInPlace();
  return s;
}

EngineString ToLowerCopy(const EngineString& text) {
  EngineString s(text);
  s.ToLowerInPlace();
  return s;
}

// Walks back from the end and copies once, when the cut is known. An empty set stops at the first
// test and gives a full copy.
EngineString TrimRightChars(const EngineString& text, const EngineString& set) {
  ByteSet in;
  FillByteSet(in, set.data, size_t(set.length));
  int32_t end = text.length;
  while (end > 0 && in[ByteAt(text, end - 1)]) --end;
  return MakeBytes(text.data, end);
}

EngineString TrimLeftChars(const EngineString& text, const EngineString& set) {
  ByteSet in;
  FillByteSet(in, set.data, size_t(set.length));
  int32_t start = 0;
  while (start < text.length && in[ByteAt(text, start)]) ++start;
  // When every byte was trimmed, the pointer stands at the end of the text, but the count is 0 and
  // nothing is read.
  return MakeBytes(text.data + start, text.length - start);
}

// Compares each alignment from the needle's last byte backwards, then slides by what the haystack
// byte under that last position allows.
int32_t FindBytes(const void* haystack, uint32_t haystackLength, const void* needle,
                  uint32_t needleLength) {
  if (!haystack || !needle || needleLength == 0 || haystackLength == 0) return -1;
  if (haystackLength < needleLength) return -1;
  const unsigned char* h = static_cast<const unsigned char*>(haystack);
  const unsigned char* n = static_cast<const unsigned char*>(needle);
  // Equal lengths leave a single alignment, so one comparison decides without building the table.
  if (haystackLength == needleLength) return memcmp(h, n, needleLength) == 0 ? 0 : -1;

  uint32_t shift[256];
  for (uint32_t& s : shift) s = needleLength;
  const uint32_t last = needleLength - 1;
  // Later positions overwrite earlier ones, leaving the shortest move. The last needle byte is
  // excluded, or its shift would be 0. For "cab" c moves 2, a moves 1 and b keeps 3; in
  // "xxxxxabcab" the alignments are 0, 3, 4 and 7, where it matches.
  for (uint32_t i = 0; i < last; ++i) shift[n[i]] = last - i;

  uint32_t at = 0;
  const uint32_t stop = haystackLength - needleLength;  // last alignment that fits
  for (;;) {
    unsigned char c = h[at + last];
    if (c == n[last]) {
      uint32_t i = last;
      while (i > 0 && h[at + i - 1] == n[i - 1]) --i;
      if (i == 0) return int32_t(at);
    }
    // at never exceeds stop, so the subtraction cannot wrap, and testing first keeps the next read
    // inside the haystack.
    if (stop - at < shift[c]) return -1;
    at += shift[c];
  }
}

int32_t FindFrom(const char* haystack, const char* needle, int32_t start) {
  return FindFromBytes(haystack, CLength(haystack), needle, CLength(needle), start);
}
// The haystack ends at its first zero byte while the needle keeps its stored length, so a needle
// holding a zero byte is not found here.
int32_t FindFrom(const char* haystack, const EngineString& needle, int32_t start) {
  return FindFromBytes(haystack, CLength(haystack), needle.data, uint32_t(needle.length), start);
}
int32_t FindFrom(const EngineString& haystack, const char* needle, int32_t start) {
  return FindFromBytes(haystack.data, uint32_t(haystack.length), needle, CLength(needle), start);
}
// Both lengths are stored, so nothing is scanned and zero bytes match like others.
int32_t FindFrom(const EngineString& haystack, const EngineString& needle, int32_t start) {
  return FindFromBytes(haystack.data, uint32_t(haystack.length), needle.data,
                       uint32_t(needle.length), start);
}

// The position goes through unchanged; the shared search interprets negative and too large values.
int32_t FindLastFrom(const char* haystack, const char* needle, int32_t position) {
  return FindLastFromBytes(haystack, CLength(haystack), needle, CLength(needle), position);
}
int32_t FindLastFrom(const char* haystack, const EngineString& needle, int32_t position) {
  return FindLastFromBytes(haystack, CLength(haystack), needle.data, uint32_t(needle.length),
                           position);
}
int32_t FindLastFrom(const EngineString& haystack, const char* needle, int32_t position) {
  return FindLastFromBytes(haystack.data, uint32_t(haystack.length), needle, CLength(needle),
                           position);
}
int32_t FindLastFrom(const EngineString& haystack, const EngineString& needle, int32_t position) {
  return FindLastFromBytes(haystack.data, uint32_t(haystack.length), needle.data,
                           uint32_t(needle.length), position);
}

// Returns a pointer into text, valid only as long as text is. The terminator is not part of the
// set and ends the scan.
const char* FindFirstOf(const char* text, const char* set) {
  if (!text || !set || !*set) return nullptr;
  ByteSet in;
  FillByteSet(in, set, strlen(set));
  for (const char* p = text; *p; ++p)
    if (in[static_cast<unsigned char>(*p)]) return p;
  return nullptr;
}

const char* FindFirstNotOf(const char* text, const char* set) {
  if (!text || !*text) return nullptr;
  // With an empty set every byte qualifies, so the first one is the answer. Empty text was turned
  // away before, or this would return a pointer to its terminator.
  if (!set || !*set) return text;
  ByteSet in;
  FillByteSet(in, set, strlen(set));
  for (const char* p = text; *p; ++p)
    if (!in[static_cast<unsigned char>(*p)]) return p;
  return nullptr;
}

EngineString ReplaceAll(const EngineString& text, const EngineString& find,
                        const EngineString& replacement) {
  const uint32_t m = uint32_t(find.length);
  // Past this line m is at least 1, so every loop below moves forward.
  if (m == 0 || text.length == 0) return EngineString(text);
  if (find.length == replacement.length) {
    // Same length: overwrite in place, no reallocation.
    EngineString s(text);
    uint32_t at = 0;
    while (at < uint32_t(s.length)) {
      int32_t r = FindBytes(s.data + at, uint32_t(s.length) - at, find.data, m);
      if (r < 0) break;
      memcpy(s.data + at + uint32_t(r), replacement.data, m);
      // Stepping over the bytes just written keeps them from matching again: "aaa" with "aa" to
      // "bb" resumes at 2 and ends as "bba".
      at += uint32_t(r) + m;
    }
    return s;
  }
  // Continuing right after each replacement means scanning the original once, left to
  // right; the rebuilt text is the same as splicing each occurrence into the copy. The
  // first pass counts, so the result is allocated once.
  const uint32_t n = uint32_t(text.length);
  int64_t occurrences = 0;
  for (uint32_t at = 0; at < n;) {
    int32_t r = FindBytes(text.data + at, n - at, find.data, m);
    if (r < 0) break;
    ++occurrences;
    // The counting pass has to step exactly as the building pass does, or the reserved size would
    // not fit the result.
    at += uint32_t(r) + m;
  }
  if (occurrences == 0) return EngineString(text);
  // For "a.b.c" with "." to "::" this is 5 + 2 * (2 - 1) = 7. The 64-bit sum cannot overflow
  // before the limit is tested.
  int64_t size = int64_t(n) + occurrences * (int64_t(replacement.length) - int64_t(m));
  if (size > INT32_MAX - 32) FatalOutOfMemory();
  EngineString out;
  // The size is 0 when the whole text is removed, as with "abab" and "ab" to ""; the appends then
  // add no bytes.
  if (size > 0) out.Reserve(uint32_t(size), false);
  uint32_t at = 0;
  while (at < n) {
    int32_t r = FindBytes(text.data + at, n - at, find.data, m);
    if (r < 0) break;
    out.AppendBytes(text.data + at, r);
    out.Append(replacement);
    at += uint32_t(r) + m;
  }
  out.AppendBytes(text.data + at, int32_t(n - at));
  return out;
}

EngineString ReplaceAllCopy(const EngineString& text, const EngineString& find,
                            const EngineString& replacement) {
  return ReplaceAll(text, find, replacement);
}

EngineString HexEncode(const void* bytes, int32_t count, int32_t upper) {
  EngineString s;
  if (count <= 0 || !bytes) return s;
  const char* digits = upper ? kUpperHex : kLowerHex;
  const unsigned char* b = static_cast<const unsigned char*>(bytes);
  // Widened before doubling, so a large count reaches the limit test instead of overflowing.
  int64_t n = int64_t(count) * 2;
  if (n > INT32_MAX - 32) FatalOutOfMemory();
  s.Reserve(uint32_t(n), false);
  for (int32_t i = 0; i < count; ++i) {
    s.data[2 * i] = digits[b[i] >> 4];
    s.data[2 * i + 1] = digits[b[i] & 15];
  }
  s.length = int32_t(n);
  s.data[n] = 0;
  return s;
}

// The result may leave the byte range: 'g' and '0' give 103 * 16 = 1648.
int32_t HexPairToByte(char first, char second) {
  auto digit = [](char c) {
    int d = HexDigit(c);
    // The explicit signed cast gives one result on all platforms: '\xFF' counts as -1, so with '1'
    // the pair is -15.
    return d >= 0 ? d : int(static_cast<signed char>(c));
  };
  return digit(first) * 16 + digit(second);
}

EngineString UrlEncode(const EngineString& text) {
  int64_t size = 0;
  for (int32_t i = 0; i < text.length; ++i) {
    unsigned char c = ByteAt(text, i);
    // These sizes must match the writing loop branch for branch, since that loop has no bound of
    // its own.
    size += IsAsciiAlnum(c) ? 1 : (c >= 128 ? 6 : 3);
  }
  EngineString s;
  if (size == 0) return s;
  if (size > INT32_MAX - 32) FatalOutOfMemory();
  s.Reserve(uint32_t(size), false);
  char* out = s.data;
  for (int32_t i = 0; i < text.length; ++i) {
    unsigned char c = ByteAt(text, i);
    if (IsAsciiAlnum(c)) {
      *out++ = char(c);
    } else if (c >= 128) {
      // The byte is a Latin-1 code split into two UTF-8 bytes: 0xE9 is above 191, so the lead is
      // 0xC3, and (0xE9 & 63) | 128 gives 0xA9.
      out = PutEscape(out, c > 191 ? 0xC3 : 0xC2);
      out = PutEscape(out, (c & 63) | 128);
    } else {
      out = PutEscape(out, c);
    }
  }
  s.length = int32_t(size);
  s.data[size] = 0;
  return s;
}

EngineString UrlDecode(const EngineString& text) {
  EngineString s;
  const int32_t n = text.length;
  if (n == 0) return s;
  s.Reserve(uint32_t(n), false);  // decoding never lengthens
  int32_t out = 0;
  int32_t i = 0;
  while (i < n) {
    char c = text.data[i];
    if (c == '+') {
      s.data[out++] = ' ';
      ++i;
    } else if (c == '%') {
      // Both digits must lie inside the stored length.
      int high = i + 1 < n ? HexDigit(text.data[i + 1]) : -1;
      int low = i + 2 < n ? HexDigit(text.data[i + 2]) : -1;
      if (high >= 0 && low >= 0) {
        s.data[out++] = char(high * 16 + low);
        i += 3;
      } else {
        // A final '%' takes i one past n, which the loop test accepts. "%zz" loses '%' and one z,
        // leaving "z".
        i += 2;  // the '%' and the one character after it, if any
      }
    } else {
      s.data[out++] = c;
      ++i;
    }
  }
  s.length = out;
  s.data[out] = 0;
  // Folding waits until all escapes are decoded, because one sequence can span several: "%c3%a9"
  // is two bytes here and one afterwards. It reads the length set above.
  Utf8ToLatin1InPlace(s);
  return s;
}

void Utf8ToLatin1InPlace(EngineString& text) {
  const int32_t n = text.length;
  if (n == 0) return;
  EngineString fresh;
  fresh.Reserve(uint32_t(n), false);  // folding never lengthens
  int32_t out = 0;
  int32_t i = 0;
  while (i < n) {
    unsigned char c = ByteAt(text, i);
    if (c < 128) {
      fresh.data[out++] = char(c);
      ++i;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < n) {
      // 0xC3 0xA9 gives 3 * 64 + 41 = 233. The second byte is masked, not tested, so 0xC3 followed
      // by 'A' gives 193.
      uint32_t code = uint32_t(c & 31) << 6 | (ByteAt(text, i + 1) & 63u);
      fresh.data[out++] = code < 256 ? char(code) : ' ';
      i += 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < n) {
      // 0xE2 0x82 0xAC gives 8192 + 128 + 44 = 8364, beyond one byte, so a blank is stored.
      uint32_t code = uint32_t(c & 15) << 12 | (ByteAt(text, i + 1) & 63u) << 6 |
                      (ByteAt(text, i + 2) & 63u);
      fresh.data[out++] = code < 256 ? char(code) : ' ';
      i += 3;
    } else {
      ++i;  // continuation byte, longer sequence or a lead too close to the end
    }
  }
  fresh.length = out;
  fresh.data[out] = 0;
  text.Assign(fresh);
}

// Empty text and a leading zero byte both give 0.
int32_t FirstCharCode(const EngineString& text) { return text.length > 0 ? ByteAt(text, 0) : 0; }

int32_t CharCodeAt(const EngineString& text, int32_t position) {
  if (position < 0 || position >= text.length) return 0;
  return ByteAt(text, position);
}

EngineString CharFromCode(int32_t code) {
  // The initial "x" fixes the length at 1. Only its byte is changed afterwards, so code 0 still
  // gives a one-byte string.
  static EngineString& scratch = NeverDestroyedString("x");
  scratch.data[0] = char(code & 255);
  return EngineString(scratch);
}

EngineString FormatNumberFixed(double width, double decimals, double value) {
  static EngineString& scratch = NeverDestroyedString(nullptr);
  // Held so the field cannot take seconds to pad and the precision is a real one.
  int32_t w = SaturateToInt32(width);
  int32_t d = SaturateToInt32(decimals);
  if (w > 1024) w = 1024;
  if (w < -1024) w = -1024;
  if (d > 99) d = 99;
  if (d < 0) d = 0;
  scratch.Reserve(128, true);
  // The asterisks take width and precision from the int arguments. The capacity bounds the write,
  // terminator included, so longer output is cut.
  snprintf(scratch.data, scratch.capacity, "%*.*f", int(w), int(d), value);
  // snprintf wrote straight into the buffer, so the length has to be brought in line before the
  // copy is made.
  scratch.SyncLength();
  return EngineString(scratch);
}

int32_t SplitText(const EngineString& text, StringArray& array, const EngineString& delimiters,
                  int32_t dropEmpty) {
  static EngineString& work = NeverDestroyedString(nullptr);
  static EngineString& part = NeverDestroyedString(nullptr);
  // Copy first: the text may be an element of the array being emptied and refilled.
  work.Assign(text);
  RedimStringArray(array, 0, 0, 0, 0);  // an empty shape; buffer and elements stay

  bool isDelimiter[256] = {};
  for (int32_t i = 0; i < delimiters.length; ++i)
    isDelimiter[static_cast<unsigned char>(delimiters.data[i])] = true;
  auto delimiterAt = [&](int32_t i) { return isDelimiter[static_cast<unsigned char>(work.data[i])]; };
  // Takes the bytes from from up to but not including to, reusing one string for all parts.
  auto takePart = [&](int32_t from, int32_t to) {
    part.Truncate(0);
    part.AppendBytes(work.data + from, to - from);
    StringArrayPush(array, part);
  };

  const int32_t end = work.ScanLength();
  int32_t position = 0;
  while (position < end) {
    if (dropEmpty) {
      while (position < end && delimiterAt(position)) ++position;
      // Only delimiters were left, so there is no further part.
      if (position == end) break;
    }
    int32_t scan = position;
    while (scan < end && !delimiterAt(scan)) ++scan;
    if (scan == end) {
      takePart(position, end);  // not empty: position < end here
      break;
    }
    // Without dropEmpty, a delimiter right at position gives an empty part. In "x,," the second
    // comma does so at 2; position then becomes 3, the end, and no third part follows.
    if (scan > position || !dropEmpty) takePart(position, scan);
    position = scan + 1;
  }
  return StringArrayDimSize(array, 0);
}
