// INI documents: sections of key and value pairs read from a disk file, an archive entry
// or a memory file; names are compared ignoring ASCII case and the first match wins.
#pragma once
#include <cstdint>
#include <string>

#include "../runtime/engine_string.h"
#include "../runtime/growable_array.h"

struct IniPair {
  EngineString key;
  EngineString value;
};

struct IniSection {
  EngineString name;  // empty for the pairs before the first header
  // Steps of 32 above 32 for a section read from a file, which holds exactly its pairs
  // when loaded; the default 128 above 512 for one made by a put.
  GrowableArray<IniPair> pairs;
};

struct IniDocument {
  // Steps of 128 above 512 as constructed, 16 above 8 from the first load on.
  GrowableArray<IniSection> sections;
  // The name loaded from after media-name resolution: a disk name or a memory file name.
  EngineString fileName;
  uint8_t dirty = 0;
  // Where a write-back goes: the file read, else the name made absolute, fixed at load so
  // that a later change of the current folder cannot redirect it. Empty for memory files.
  std::string savePath;

  void Load(const EngineString& name);
  EngineString GetValue(const EngineString& section, const EngineString& key, const EngineString& defaultValue) const;
  void Clear();
  // Writes the document when it changed (never to a memory file); dirty stays as it is.
  // A write that fails keeps the old file, is reported and sets code 3: false.
  bool WriteBack();
  // What WriteBack writes: "[name]" and then "key=value" lines, each ended by CR LF.
  std::string FileText() const;
  // Sets, deletes a pair (empty value) or deletes a section (empty key). A section left
  // without pairs goes; a deleted section's followers keep their order; a new nameless
  // section goes first. A section, key or value that the written file would not give back
  // as itself is refused: code 7, the document unchanged, false. Deleting what is not
  // there succeeds and changes nothing.
  bool Put(const EngineString& section, const EngineString& key, const EngineString& value);
};

// The command-level document, made on first use (which registers IniWriteBack at exit).
IniDocument& GetIniDocument();
void IniOpen(const EngineString& name);
EngineString IniGet(const EngineString& section, const EngineString& key, const EngineString& defaultValue);
void IniPut(const EngineString& section, const EngineString& key, const EngineString& value);
// The at-exit handler: writes the command-level document back when changed, then clears it.
void IniWriteBack();
