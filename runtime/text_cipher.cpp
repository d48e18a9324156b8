#include "runtime/text_cipher.h"

#include <cstring>
#include <string>

#include "runtime/blowfish_cipher.h"
#include "runtime/error_words.h"
#include "runtime/text_functions.h"

namespace {

// Keying costs 521 block encipherments, far more than a line of text, and the lines of a
// file come one after another under the same key: the last key's schedule is kept, one
// for each thread.
const BlowfishCipher& KeyedCipher(const EngineString& key) {
  thread_local BlowfishCipher cipher;
  thread_local std::string scheduled;
  thread_local bool keyed = false;
  if (!keyed || scheduled.size() != size_t(key.length) || memcmp(scheduled.data(), key.data, scheduled.size()) != 0) {
    cipher.SetKey(reinterpret_cast<const uint8_t*>(key.data), key.length);
    scheduled.assign(key.data, size_t(key.length));
    keyed = true;
  }
  return cipher;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Any byte above '9' counts as a letter digit, any other as a decimal one: nothing is rejected.
uint32_t DigitValue(char c) {
  uint32_t u = uint8_t(c);
  return u <= '9' ? u - '0' : u - 'a' + 10;
}

}  // namespace

EngineString EncryptString(const EngineString& key, const EngineString& text) {
  if (text.length <= 0) return EngineString();
  int32_t m = BlowfishCipher::EncodedLength(text.length);
  // Two digits a byte must still fit an engine string's length.
  if (m < text.length || int64_t(m) * 2 >= int64_t(INT32_MAX)) FatalOutOfMemory();

  const BlowfishCipher& cipher = KeyedCipher(key);
  EngineString bytes;
  bytes.Reserve(uint32_t(m), false);
  cipher.Encode(reinterpret_cast<const uint8_t*>(text.data), reinterpret_cast<uint8_t*>(bytes.data),
                text.length);

  return HexEncode(bytes.data, m, 0);
}

EngineString DecryptString(const EngineString& key, EngineString& hexText) {
  for (int32_t i = 0; i < hexText.length; ++i) hexText.data[i] = LowerAscii(hexText.data[i]);
  int32_t n = hexText.length / 2;
  if (n <= 0) return EngineString();
  int32_t m = BlowfishCipher::EncodedLength(n);

  // The scratch bytes and their terminator, zeroed so a short last block is padded.
  EngineString scratch;
  scratch.Reserve(uint32_t(m), false);
  memset(scratch.data, 0, size_t(m) + 1);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(scratch.data);
  for (int32_t i = 0; i < n; ++i) {
    bytes[i] = uint8_t(DigitValue(hexText.data[2 * i]) * 16 + DigitValue(hexText.data[2 * i + 1]));
  }

  const BlowfishCipher& cipher = KeyedCipher(key);
  cipher.Decode(bytes, bytes, uint32_t(m));
  bytes[m] = 0;
  return EngineString::FromCString(scratch.data);
}
