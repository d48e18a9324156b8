#include "system/ini_document.h"

#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "runtime/error_words.h"
#include "system/data_lookup.h"
#include "system/file_stream.h"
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

// The list that collects a section's pairs while its lines are read.
void ResetPending(GrowableArray<IniPair>& pending) {
  pending.Clear(false);
  pending.growBy = 32;
  pending.minCapacity = 32;
}

// Ends the section being read: its pairs move into a new section rather than being copied,
// since a copy would take at least 512 pair slots and a file of many small sections would
// cost far more memory than its size.
void EndSection(const EngineString& name, GrowableArray<IniPair>& pending, GrowableArray<IniSection>& sections) {
  if (pending.count == 0) return;
  IniSection section;
  section.name = name;
  section.pairs = std::move(pending);
  sections.Append(std::move(section));
  ResetPending(pending);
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
  GrowableArray<IniPair> pending;
  ResetPending(pending);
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

void IniDocument::WriteBack() {
  if (!dirty || fileName.length == 0) return;
  // Changes to an archive entry or a memory file are never stored.
  if (IsMemoryFileName(fileName.data) || savePath.empty()) return;
  std::string text = FileText();
  // Written beside the file and renamed over it when complete.
  FileStream out;
  if (!out.OpenWrite(savePath.c_str())) return;
  if (!out.Write(text.data(), int32_t(text.size()))) {
    out.Abandon();
    return;
  }
  out.Close();
}

bool IniDocument::Put(const EngineString& section, const EngineString& key, const EngineString& value) {
  if (key.length == 0) {
    int32_t index = 0;
    if (!FindSection(sections, section, &index)) return true;
    sections.RemoveAt(index);  // the last section takes its place
    dirty = 1;
    return true;
  }
  IniSection* s = FindSection(sections, section);
  // Refused before anything changes. A header without a name continues the section
  // before it, so a nameless section reads back only as the first one.
  bool sectionFits = s ? HoldsWholeLine(section)
                      : SectionNameReadsBack(section) && (section.length > 0 || sections.count == 0);
  if (!sectionFits || !PairReadsBack(key, value)) {
    SetLastErrorCode(kErrorOutOfMemory);
    return false;
  }
  if (!s) {
    IniSection fresh;
    fresh.name.Assign(section);
    sections.Append(std::move(fresh));
    s = &sections[sections.count - 1];
  }
  for (int32_t i = 0; i < s->pairs.count; ++i) {
    if (!SameNoCase(s->pairs[i].key.data, key.data)) continue;
    if (value.length != 0)
      s->pairs[i].value.Assign(value);  // the stored key keeps its case
    else
      s->pairs.RemoveAt(i);  // the last pair takes the deleted one's place
    dirty = 1;
    return true;
  }
  if (value.length == 0) return true;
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
