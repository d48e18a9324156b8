// UTF-8 folding to Latin-1 on arbitrary bytes: no read past the stored length, and the
// result's properties.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_strings.h"
#include "runtime/text_functions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  EngineString text = ExactString(data, size);
  Utf8ToLatin1InPlace(text);
  if (text.length > int32_t(size)) abort();
  if (text.data[text.length] != 0) abort();

  bool ascii = true;
  for (size_t i = 0; i < size; ++i) ascii = ascii && data[i] < 128;
  if (ascii && (text.length != int32_t(size) || memcmp(text.data, data, size) != 0)) abort();

  // The input read as Latin-1, written as UTF-8, folds back to itself.
  std::string utf8;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] < 128) {
      utf8 += char(data[i]);
    } else {
      utf8 += char(0xC0 | (data[i] >> 6));
      utf8 += char(0x80 | (data[i] & 63));
    }
  }
  EngineString round = ExactString(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
  Utf8ToLatin1InPlace(round);
  if (round.length != int32_t(size) || memcmp(round.data, data, size) != 0) abort();
  return 0;
}
