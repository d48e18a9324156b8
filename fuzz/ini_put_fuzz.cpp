// INI puts of any texts: each either changes the document as asked or is refused with
// code 7 and changes nothing, and the document written out reads back as it stands
// (less the sections without pairs, which the loader never keeps).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/error_words.h"
#include "system/ini_document.h"
#include "system/memory_files.h"

namespace {

struct Input {
  const uint8_t* p;
  const uint8_t* end;
  bool Empty() const { return p >= end; }
  uint8_t Byte() { return p < end ? *p++ : 0; }
  // A length byte below 128, else 15 bits over two bytes (up to beyond the longest line).
  std::string Text() {
    uint32_t n = Byte();
    if (n >= 128) n = ((n & 127) << 8 | Byte()) % 1200;
    if (n > uint32_t(end - p)) n = uint32_t(end - p);
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    return s;
  }
};

EngineString Of(const std::string& s) { return EngineString::FromBytes(s.data(), int32_t(s.size())); }
std::string Of(const EngineString& s) { return std::string(s.data, size_t(s.length)); }

// Every section with its pairs, exactly; with `withEmpty` false the sections without
// pairs are left out.
std::string Snapshot(const IniDocument& d, bool withEmpty) {
  std::string out;
  for (int32_t i = 0; i < d.sections.count; ++i) {
    const IniSection& s = d.sections[i];
    if (!withEmpty && s.pairs.count == 0) continue;
    out += std::to_string(s.name.length) + ":" + Of(s.name) + "{";
    for (int32_t j = 0; j < s.pairs.count; ++j)
      out += std::to_string(s.pairs[j].key.length) + ":" + Of(s.pairs[j].key) + "=" +
             std::to_string(s.pairs[j].value.length) + ":" + Of(s.pairs[j].value) + ";";
    out += "}";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  Input in{data, data + size};
  IniDocument d;
  for (int op = 0; op < 64 && !in.Empty(); ++op) {
    EngineString section = Of(in.Text()), key = Of(in.Text()), value = Of(in.Text());
    std::string before = Snapshot(d, true);
    uint8_t dirty = d.dirty;
    LastErrorCode = 0;
    if (!d.Put(section, key, value)) {
      if (LastErrorCode != 7 || Snapshot(d, true) != before || d.dirty != dirty) abort();
      continue;
    }
    if (LastErrorCode != 0) abort();
    if (key.length != 0 && Of(d.GetValue(section, key, EngineString())) != Of(value)) abort();
  }
  std::string text = d.FileText();
  auto block = NewMemoryBlock(int32_t(text.size()));
  if (!text.empty()) memcpy(block->bytes.get(), text.data(), text.size());
  EngineString name = RegisterMemoryFile(block);
  IniDocument again;
  again.Load(name);
  WithdrawMemoryFile(name.data);
  if (Snapshot(again, false) != Snapshot(d, false)) abort();
  return 0;
}
