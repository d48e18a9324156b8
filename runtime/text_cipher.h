// Text encryption with Blowfish: lower-case hexadecimal ciphertext of zero-padded
// 8-byte blocks, each read as two little-endian 32-bit halves.
#pragma once

#include "engine_string.h"

// The key's stored bytes key the cipher; the text's stored bytes (NULs included) are
// enciphered. An empty text gives "".
EngineString EncryptString(const EngineString& key, const EngineString& text);
// Lower-cases hexText in place (the caller sees it), reads one byte per two digits
// (a last odd digit is ignored) and returns the deciphered text up to its first zero byte.
EngineString DecryptString(const EngineString& key, EngineString& hexText);
