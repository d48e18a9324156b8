// The INI loader on any bytes, as a memory file: it must not fail, and what it read must
// come back the same after being written out and read again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "system/ini_document.h"
#include "system/memory_files.h"

namespace {

std::string Serialise(const IniDocument& d) {
  std::string text;
  for (int32_t i = 0; i < d.sections.count; ++i) {
    const IniSection& s = d.sections[i];
    text += "[" + std::string(s.name.data, size_t(s.name.length)) + "]\r\n";
    for (int32_t j = 0; j < s.pairs.count; ++j) {
      const IniPair& p = s.pairs[j];
      text += std::string(p.key.data, size_t(p.key.length)) + "=" + std::string(p.value.data, size_t(p.value.length)) +
              "\r\n";
    }
  }
  return text;
}

bool SameNoCase(const EngineString& a, const EngineString& b) { return strcasecmp(a.data, b.data) == 0; }

IniDocument LoadBytes(const uint8_t* data, size_t size) {
  auto block = NewMemoryBlock(int32_t(size));
  if (size) memcpy(block->bytes.get(), data, size);
  EngineString name = RegisterMemoryFile(block);
  IniDocument d;
  d.Load(name);
  WithdrawMemoryFile(name.data);
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  IniDocument d = LoadBytes(data, size);
  for (int32_t i = 0; i < d.sections.count; ++i) {
    const IniSection& s = d.sections[i];
    if (s.pairs.count == 0) abort();  // a header without pairs leaves no section
    bool first = true;  // lookups see only the first section of a name
    for (int32_t j = 0; j < i; ++j) first = first && !SameNoCase(d.sections[j].name, s.name);
    for (int32_t k = 0; k < s.pairs.count; ++k) {
      const IniPair& p = s.pairs[k];
      if (p.value.length == 0 || static_cast<unsigned char>(p.value.data[p.value.length - 1]) < 32) abort();
      // Values are never empty, so the empty default means not found.
      EngineString found = d.GetValue(s.name, p.key, EngineString());
      if (first && found.length == 0) abort();
    }
  }
  std::string text = Serialise(d);
  IniDocument again = LoadBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (Serialise(again) != text) abort();
  return 0;
}
