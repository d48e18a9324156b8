// The engine's 8-bit texts against the UTF-8 of the window system.
#pragma once
#include <string>

namespace platform {

// Windows-1252 to UTF-8; the five bytes that code page leaves unassigned become U+FFFD.
std::string Cp1252ToUtf8(const char* text);
// A UTF-8 text as Windows-1252 bytes: every character the code page has becomes its byte
// (the euro sign 0x80, curly quotes and dashes among 0x80..0x9F); other code points, the
// C1 controls U+0080..U+009F and malformed sequences are dropped. Returns the number of
// bytes written (at most max).
int Utf8ToCp1252(const char* text, unsigned char* out, int max);

}  // namespace platform
