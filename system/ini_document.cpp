#include "system/ini_document.h"

#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "runtime/error_words.h"
#include "system/data_lookup.h"
#include "system/file_stream.h"
#include "system/saving.h"
#include "system/memory_files.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where a section name or a key ends on a line.
bool EndsName(char c) { return IsBlank(c) || c == '='; }

// Control characters end a value: the loader drops them from its end.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 32; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool SameNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  return *a == *b;
}

// The longest line the loader reads whole (its buffer holds 1024 bytes with the NUL).
constexpr int32_t kLongestLine = 1023;

// A text the loader cannot give back cut short: one without NUL bytes or line breaks.
bool HoldsWholeLine(const EngineString& s) {
  return !memchr(s.data, 0, size_t(s.length)) && !memchr(s.data, '\r', size_t(s.length)) &&
         !memchr(s.data, '\n', size_t(s.length));
}

bool HoldsBlankOrEquals(const EngineString& s) {
  for (int32_t i = 0; i < s.length; ++i)
    if (EndsName(s.data[i])) return true;
  return false;
}

// "[name]" reads back as name unless a blank or "=" cuts it; a "]" inside or at the end
// survives, since only the one before the line's end is taken off.
bool SectionNameReadsBack(const EngineString& name) {
  return HoldsWholeLine(name) && !HoldsBlankOrEquals(name) && name.length + 2 <= kLongestLine;
}

// "key=value" reads back as that pair unless the key holds a blank or "=", or begins as
// a header or a comment does; the value loses leading blanks and trailing control
// characters.
bool PairReadsBack(const EngineString& key, const EngineString& value) {
  if (!HoldsWholeLine(key) || HoldsBlankOrEquals(key) || key.data[0] == '[' || key.data[0] == ';') return false;
  if (value.length == 0) return true;  // a deletion stores nothing
  if (!HoldsWholeLine(value) || IsBlank(value.data[0])) return false;
  if (IsControl(value.data[value.length - 1])) return false;
  return key.length + 1 + value.length <= kLongestLine;
}

IniSection* FindSection(GrowableArray<IniSection>& sections, const EngineString& name, int32_t* index = nullptr) {
  for (int32_t i = 0; i < sections.count; ++i) {
    if (SameNoCase(sections[i].name.data, name.data)) {
      if (index) *index = i;
      return &sections[i];
    }
  }
  return nullptr;
}

// Ends the section being read. A section holds what it needs, so that a file of many small
// sections is held in a small multiple of its size: its pairs move into a list of exactly
// their number, and the pending list keeps its block for the next section. A list that is
// mostly full is taken whole instead (a large section is not held twice while it moves).
void EndSection(const EngineString& name, GrowableArray<IniPair>& pending, GrowableArray<IniSection>& sections) {
  if (pending.count == 0) return;
  IniSection section;
  section.name = name;
  if (int64_t(pending.count) * 4 >= int64_t(pending.capacity) * 3) {
    section.pairs = std::move(pending);
    pending.growBy = 32;
    pending.minCapacity = 32;
  } else {
    section.pairs.growBy = 32;
    section.pairs.minCapacity = 32;
    section.pairs.ReserveExact(pending.count);
    for (int32_t i = 0; i < pending.count; ++i) section.pairs.Append(std::move(pending[i]));
    pending.Clear(false);
  }
  sections.Append(std::move(section));
}

// One line of the file by the loader's rules.
void ParseLine(const char* line, EngineString& current, GrowableArray<IniPair>& pending,
               GrowableArray<IniSection>& sections) {
  const char* p = line;
  while (IsBlank(*p)) ++p;
  if (*p == 0 || *p == ';') return;
  if (*p == '[') {
    EndSection(current, pending, sections);
    ++p;
    while (IsBlank(*p)) ++p;
    const char* start = p;
    while (*p && !EndsName(*p)) ++p;
    const char* end = p;
    if (end > start && end[-1] == ']') --end;
    if (end > start) current = EngineString::FromBytes(start, int32_t(end - start));
    return;
  }
  const char* keyStart = p;
  while (*p && !EndsName(*p)) ++p;
  const char* keyEnd = p;
  if (*p == 0) return;  // a key alone
  if (*p != '=') {
    while (IsBlank(*p)) ++p;
    if (*p != '=') return;
  }
  ++p;
  while (IsBlank(*p)) ++p;
  if (*p == 0) return;  // empty values are never stored
  const char* valueEnd = p + strlen(p);
  while (valueEnd > p && IsControl(valueEnd[-1])) --valueEnd;
  if (valueEnd == p) return;  // only control characters: still no value
  pending.Append(IniPair{EngineString::FromBytes(keyStart, int32_t(keyEnd - keyStart)),
                        EngineString::FromBytes(p, int32_t(valueEnd - p))});
}

}  // namespace

void IniDocument::Clear() {
  dirty = 0;
  fileName = EngineString();
  savePath.clear();
  sections.Clear(true);
}

void IniDocument::Load(const EngineString& name) {
  Clear();
  sections.growBy = 16;
  sections.minCapacity = 8;
  if (strlen(name.data) >= size_t(platform::kMaxNameBytes)) {
    // Beyond every name buffer: nothing is read, and nothing can be written back.
    fileName.Assign(name);
    return;
  }
  char working[1024] = {};
  if (IsMemoryFileName(name.data)) {
    snprintf(working, sizeof working, "%s", name.data);
  } else if (!ResolveDataFile(name.data, working)) {
    snprintf(working, sizeof working, "%s", name.data);
  }
  fileName.AssignCString(working);
  if (!IsMemoryFileName(working)) platform::AbsoluteName(working, savePath);
  FileStream in;
  if (!in.OpenRead(working)) return;
  EngineString current;
  // Collects a section's pairs while its lines are read.
  GrowableArray<IniPair> pending;
  pending.growBy = 32;
  pending.minCapacity = 32;
  char line[1024];
  while (in.ReadLine(line, sizeof line)) ParseLine(line, current, pending, sections);
  EndSection(current, pending, sections);
}

EngineString IniDocument::GetValue(const EngineString& section, const EngineString& key,
                                   const EngineString& defaultValue) const {
  for (int32_t i = 0; i < sections.count; ++i) {
    const IniSection& s = sections[i];
    if (!SameNoCase(s.name.data, section.data)) continue;
    // Only the first section of that name is searched.
    for (int32_t j = 0; j < s.pairs.count; ++j)
      if (SameNoCase(s.pairs[j].key.data, key.data)) return EngineString(s.pairs[j].value);
    break;
  }
  return EngineString(defaultValue);
}

std::string IniDocument::FileText() const {
  std::string text;
  for (int32_t i = 0; i < sections.count; ++i) {
    const IniSection& s = sections[i];
    text += '[';
    text.append(s.name.data, size_t(s.name.length));
    text += "]\r\n";
    for (int32_t j = 0; j < s.pairs.count; ++j) {
      const IniPair& p = s.pairs[j];
      text.append(p.key.data, size_t(p.key.length));
      text += '=';
      text.append(p.value.data, size_t(p.value.length));
      text += "\r\n";
    }
  }
  return text;
}

bool IniDocument::WriteBack() {
  if (!dirty || fileName.length == 0) return true;
  // Changes to an archive entry or a memory file are never stored.
  if (IsMemoryFileName(fileName.data) || savePath.empty()) return true;
  return SaveFileReporting(savePath, FileText(), "the INI document");
}

// The document in memory is always what its written file reads back as: every section
// holds a pair (the loader never makes an empty one, and one left empty goes), nameless
// sections stand before every named one (a nameless header after a named section would
// continue that section), and deleting a section keeps the order of the rest (which of
// two sections of one name comes first decides what lookups see).
bool IniDocument::Put(const EngineString& section, const EngineString& key, const EngineString& value) {
  int32_t at = 0;
  IniSection* s = FindSection(sections, section, &at);
  if (key.length == 0) {
    if (!s) return true;
    sections.RemoveAtKeepingOrder(at);
    dirty = 1;
    return true;
  }
  int32_t found = -1;
  for (int32_t i = 0; s && i < s->pairs.count && found < 0; ++i)
    if (SameNoCase(s->pairs[i].key.data, key.data)) found = i;
  if (value.length == 0) {
    // A deletion stores nothing, so nothing about its texts is refused.
    if (found < 0) return true;
    s->pairs.RemoveAt(found);  // the last pair takes the deleted one's place
    if (s->pairs.count == 0) sections.RemoveAtKeepingOrder(at);
    dirty = 1;
    return true;
  }
  // Refused before anything changes: what the written file would not give back.
  bool sectionFits = s || SectionNameReadsBack(section);
  if (!sectionFits || !PairReadsBack(found >= 0 ? s->pairs[found].key : key, value)) {
    SetLastErrorCode(kErrorOutOfMemory);
    return false;
  }
  if (found >= 0) {
    s->pairs[found].value.Assign(value);  // the stored key keeps its case
    dirty = 1;
    return true;
  }
  if (!s) {
    IniSection fresh;
    fresh.name.Assign(section);
    at = section.length == 0 ? 0 : sections.count;
    sections.InsertAt(at, std::move(fresh));
    s = &sections[at];
  }
  s->pairs.Append(IniPair{EngineString(key), EngineString(value)});
  dirty = 1;
  return true;
}

IniDocument& GetIniDocument() {
  // Never destroyed: the at-exit handler uses it after static destruction may have begun.
  static IniDocument* document = [] {
    auto* d = new IniDocument;
    atexit(IniWriteBack);
    return d;
  }();
  return *document;
}

void IniOpen(const EngineString& name) {
  IniDocument& d = GetIniDocument();
  d.WriteBack();
  if (name.length != 0)
    d.Load(name);
  else
    d.Clear();
}

EngineString IniGet(const EngineString& section, const EngineString& key, const EngineString& defaultValue) {
  return GetIniDocument().GetValue(section, key, defaultValue);
}

void IniPut(const EngineString& section, const EngineString& key, const EngineString& value) {
  GetIniDocument().Put(section, key, value);
}

void IniWriteBack() {
  IniDocument& d = GetIniDocument();
  d.WriteBack();
  d.Clear();
}
