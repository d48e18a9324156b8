// DecryptString on arbitrary hexadecimal texts and keys. The first byte splits the input
// into key and text. Properties: the text argument comes back lower-cased and otherwise
// unchanged, the result holds no zero byte, and it is never longer than the blocks read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/text_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t keyLength = data[0] % 80;
  if (keyLength > size - 1) keyLength = size - 1;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  EngineString key = EngineString::FromBytes(bytes, int32_t(keyLength));
  std::string original(bytes + keyLength, size - 1 - keyLength);
  EngineString hex = EngineString::FromBytes(original.data(), int32_t(original.size()));

  EngineString out = DecryptString(key, hex);

  if (size_t(hex.length) != original.size()) abort();
  for (size_t i = 0; i < original.size(); ++i) {
    char c = original[i];
    char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    if (hex.data[i] != lower) abort();
  }
  size_t blocks = (original.size() / 2 + 7) / 8 * 8;
  if (size_t(out.length) > blocks || out.data[out.length] != 0) abort();
  if (memchr(out.data, 0, size_t(out.length))) abort();

  // Enciphering the result again and deciphering gives it back.
  EngineString again = EncryptString(key, out);
  EngineString back = DecryptString(key, again);
  if (back.length != out.length || memcmp(back.data, out.data, size_t(out.length)) != 0) abort();
  return 0;
}
