// Text functions over engine strings. Bytes throughout: one byte is one character,
// comparisons are exact, positions are 0-based. Unless a function works in place it
// returns a new string and leaves its arguments alone.
#pragma once
#include <cstdint>

#include "engine_array.h"
#include "engine_string.h"

// count < 0 runs to the end; a count past the end is cut; an out-of-range start or an
// empty result gives "".
EngineString Substring(const EngineString& text, int32_t start, int32_t count);
EngineString ToUpperCopy(const EngineString& text);
EngineString ToLowerCopy(const EngineString& text);

// Drop trailing (leading) bytes that occur in set.
EngineString TrimRightChars(const EngineString& text, const EngineString& set);
EngineString TrimLeftChars(const EngineString& text, const EngineString& set);

// Boyer-Moore-Horspool: offset of the first occurrence, or -1 (also for an empty needle).
int32_t FindBytes(const void* haystack, uint32_t haystackLength, const void* needle,
                  uint32_t needleLength);

// First occurrence at or after start; -1 when there is none or start is past the end.
// A negative start searches from the beginning.
int32_t FindFrom(const char* haystack, const char* needle, int32_t start);
int32_t FindFrom(const char* haystack, const EngineString& needle, int32_t start);
int32_t FindFrom(const EngineString& haystack, const char* needle, int32_t start);
int32_t FindFrom(const EngineString& haystack, const EngineString& needle, int32_t start);

// Last occurrence starting at or before position; a negative position means
// haystack length - needle length.
int32_t FindLastFrom(const char* haystack, const char* needle, int32_t position);
int32_t FindLastFrom(const char* haystack, const EngineString& needle, int32_t position);
int32_t FindLastFrom(const EngineString& haystack, const char* needle, int32_t position);
int32_t FindLastFrom(const EngineString& haystack, const EngineString& needle, int32_t position);

// The first byte of text that is (is not) in set, or null.
const char* FindFirstOf(const char* text, const char* set);
const char* FindFirstNotOf(const char* text, const char* set);

// Every occurrence of find replaced, left to right; inserted text is never searched again.
EngineString ReplaceAll(const EngineString& text, const EngineString& find,
                        const EngineString& replacement);
EngineString ReplaceAllCopy(const EngineString& text, const EngineString& find,
                            const EngineString& replacement);

// Two digits per byte, high nibble first.
EngineString HexEncode(const void* bytes, int32_t count, int32_t upper);
// digit(first) * 16 + digit(second); a non-digit counts as its own signed code.
int32_t HexPairToByte(char first, char second);

// Letters and digits stay, bytes from 128 up become their two-byte UTF-8 escapes, the rest
// a single %xx escape (lower-case digits).
EngineString UrlEncode(const EngineString& text);
// '+' is a blank, %xx a byte; a broken escape drops '%' and the character after it. The
// result is then folded from UTF-8 to Latin-1.
EngineString UrlDecode(const EngineString& text);
// Two- and three-byte sequences become their code point (a blank above 255); other bytes
// from 128 up are dropped.
void Utf8ToLatin1InPlace(EngineString& text);

int32_t FirstCharCode(const EngineString& text);
int32_t CharCodeAt(const EngineString& text, int32_t position);
// One byte, the low 8 bits of code; length 1 also for a NUL.
EngineString CharFromCode(int32_t code);

// printf's %w.df with w and d truncated toward zero; a negative width left-aligns. The width
// is held to +-1024 and the decimals to 0..99, and the text is cut at 143 characters.
EngineString FormatNumberFixed(double width, double decimals, double value);

// Splits text at any byte of delimiters into a one-dimension string array, returning the
// number of parts. With dropEmpty, runs of delimiters count as one and empty parts are
// skipped; a delimiter at the very end never gives a trailing empty part. A NUL ends the
// text. The array's shape is emptied first; its buffer is kept for the parts.
int32_t SplitText(const EngineString& text, StringArray& array, const EngineString& delimiters,
                  int32_t dropEmpty);
