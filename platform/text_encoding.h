// The engine's 8-bit texts against the UTF-8 of the window system.
#pragma once
#include <string>

namespace platform {

// Windows-1252 to UTF-8; the five bytes that code page leaves unassigned become U+FFFD.
std::string Cp1252ToUtf8(const char* text);
// Code points up to U+00FF of a UTF-8 text as single bytes; every other code point and
// every malformed sequence is dropped. Returns the number of bytes written (at most max).
int Utf8ToLatin1(const char* text, unsigned char* out, int max);

}  // namespace platform
