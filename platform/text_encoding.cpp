/*
 * Converts text between Windows-1252 and UTF-8 in both directions, sharing one table for the bytes
 * 0x80 to 0x9F, where the code page and Unicode differ. Cp1252ToUtf8 indexes the table by byte and
 * encodes the result with AppendUtf8; Utf8ToCp1252 decodes and checks a sequence, then has
 * Cp1252Byte search the table for the code point.
 */
#include "platform/text_encoding.h"

#include <cstdint>

namespace platform {
namespace {

// 0x80..0x9F of Windows-1252; 0 marks the unassigned bytes.
const uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The byte of a code point in Windows-1252, -1 when the code page lacks it.
int Cp1252Byte(uint32_t cp) {
  // Here byte and code point are the same number. U+0080 to U+009F go on to the table, which holds
  // none of them, and end as -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] != 0 && kHighControls[i] == cp) return 0x80 + i;
  return -1;
}

// Three bytes are enough because the code points passed in end at U+FFFD; U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string Cp1252ToUtf8(const char* text) {
  std::string out;
  if (!text) return out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    uint32_t cp = *p;
    if (cp >= 0x80 && cp < 0xA0) cp = kHighControls[cp - 0x80] ? kHighControls[cp - 0x80] : 0xFFFD;
    AppendUtf8(out, cp);
  }
  return out;
}

int Utf8ToCp1252(const char* text, unsigned char* out, int max) {
  int n = 0;
  if (!text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t cp;
    int extra;
    if (*p < 0x80) {
      cp = *p;
      extra = 0;
    } else if ((*p & 0xE0) == 0xC0) {
      cp = *p & 0x1F;
      extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0F;
      extra = 2;
    } else if ((*p & 0xF8) == 0xF0) {
      cp = *p & 0x07;
      extra = 3;
    } else {
      ++p;  // a stray continuation or invalid lead byte
      continue;
    }
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i) {
      // The terminating zero fails this test too, so a cut sequence is not read past its end. The
      // offending byte is not consumed: the outer loop reads it afresh, so C3 followed by 'z'
      // still yields the 'z'.
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
      ++p;
    }
    // Overlong forms are refused too.
    if (!ok || (extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) continue;
    int byte = Cp1252Byte(cp);
    // Once out is full the rest is still decoded but dropped; no terminator is written.
    if (byte >= 0 && n < max) out[n++] = static_cast<unsigned char>(byte);
  }
  return n;
}

}  // namespace platform
