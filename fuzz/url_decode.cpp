// URL decoding on arbitrary bytes: no read past the stored length, and the result's
// properties.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_strings.h"
#include "runtime/text_functions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  EngineString input = ExactString(data, size);
  EngineString decoded = UrlDecode(input);
  if (decoded.length > input.length) abort();
  if (decoded.data[decoded.length] != 0) abort();
  if (input.length != int32_t(size) || memcmp(input.data, data, size) != 0) abort();

  // Plain text (no escapes, no '+', ASCII only) passes unchanged.
  bool plain = true;
  for (size_t i = 0; i < size; ++i)
    if (data[i] == '%' || data[i] == '+' || data[i] >= 128) plain = false;
  if (plain && !decoded.EqualsExact(input)) abort();

  // Encoding the result and decoding it again gives the result back.
  EngineString encoded = UrlEncode(decoded);
  EngineString again = UrlDecode(encoded);
  if (!again.EqualsExact(decoded)) abort();
  for (int32_t i = 0; i < encoded.length; ++i) {
    char ch = encoded.data[i];
    bool allowed = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '%';
    if (!allowed) abort();
  }
  return 0;
}
