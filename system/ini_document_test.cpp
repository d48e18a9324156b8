/*
 * Checks the INI loader, lookups, puts and write-backs against real files in a scratch folder.
 * Texts are loaded into documents and compared as the one-line strings that Dump makes, so order,
 * duplicates and dropped lines show up as well as values. Tests of writing close the circle: put,
 * write back, load again, and expect the same Dump. The command-level functions share one document
 * for the whole process, so the fixture empties it before and after each test. Its write at exit
 * needs a process that really ends, and runs in a child.
 */
#include "system/ini_document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>

#include "runtime/error_words.h"
#include "system/program_objects.h"
#include "system/media_archive.h"
#include "system/memory_files.h"
#include "tests/support/scratch_folder_testsupport.h"

namespace {

// Walks the lists instead of using GetValue, so a second section or key of the same name, which
// lookups cannot reach, still appears. Texts are taken by length, so a NUL byte inside one would
// show. Two pairs give "[s]{a=1|b=2}", a document without sections gives "".
std::string Dump(const IniDocument& d) {
  std::string out;
  for (int32_t k = 0; k < d.sections.count; ++k) {
    const IniSection& s = d.sections[k];
    out += "[" + std::string(s.name.data, size_t(s.name.length)) + "]{";
    for (int32_t i = 0; i < s.pairs.count; ++i) {
      if (i) out += "|";
      out += std::string(s.pairs[i].key.data, size_t(s.pairs[i].key.length)) + "=" +
             std::string(s.pairs[i].value.data, size_t(s.pairs[i].value.length));
    }
    out += "}";
  }
  return out;
}

// Takes the text up to its first NUL; a case with NUL bytes inside has to go through FromBytes
// instead.
EngineString S(const char* s) { return EngineString(s); }

// Counts files and folders directly in the current folder, without descending. A leftover
// temporary file raises the count just as an unwanted INI file does.
int EntriesHere() {
  int n = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) {
    (void)e;
    ++n;
  }
  return n;
}

// Gives each test a scratch folder, a fresh archive handle and an empty command-level document.
// Teardown goes in the reverse order, with the base class last.
class IniDocuments : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    DataArchive = CreateArchiveHandle();
    // The command-level document outlives a test. An empty name writes back what is pending and
    // then clears it, so the test starts with no name, no sections and dirty at 0.
    IniOpen(EngineString());
  }
  void TearDown() override {
    GetIniDocument().Clear();  // nothing left for the at-exit write-back
    for (const EngineString& n : memoryNames) WithdrawMemoryFile(n.data);
    DestroyArchiveHandle(DataArchive);
    DataArchive = nullptr;
    ScratchFolderTest::TearDown();
  }
  // Registers a copy of the bytes as a memory file and returns the name to load it by. The name is
  // also kept so that TearDown can withdraw it.
  EngineString Memory(const std::string& bytes) {
    auto block = NewMemoryBlock(int32_t(bytes.size()));
    memcpy(block->bytes.get(), bytes.data(), bytes.size());
    memoryNames.push_back(RegisterMemoryFile(block));
    return memoryNames.back();
  }
  std::vector<EngineString> memoryNames;
};

// A file's text and the Dump expected after loading it; an empty string means that no section was
// kept.
struct LineCase {
  const char* text;
  const char* sections;
};

// Some results follow from the order of the parser's steps. In "[two words]" the name stops at the
// blank, so there is no "]" to take off. "[]" ends the section but leaves the current name, so b=2
// lands in a second [s]. In "k=v  \t\x01" the trailing bytes below 32 go, first \x01 and then the
// tab, while the spaces (32) stop the trimming and stay. "k=\x01\x02" trims down to nothing and
// stores no pair.
const LineCase kLineForms[] = {
    {"k=v\n[s]\na=1\n", "[]{k=v}[s]{a=1}"},
    {"[empty]\n[s]\na=1\n[tail]\n", "[s]{a=1}"},
    {"[s]\na=1\n[S]\na=2\n", "[s]{a=1}[S]{a=2}"},
    {"[open\nk=v\n", "[open]{k=v}"},
    {"[two words]\nk=v", "[two]{k=v}"},
    {"[a]b]\nk=v", "[a]b]{k=v}"},
    {"[a=b]\nk=v", "[a]{k=v}"},
    {"[  s ]\nk=v", "[s]{k=v}"},
    {"[s]\na=1\n[]\nb=2\n", "[s]{a=1}[s]{b=2}"},
    {"[s]\na=1\n[ ]\nb=2\n", "[s]{a=1}[s]{b=2}"},
    {"k=v ;c\n", "[]{k=v ;c}"},
    {"k=v  \t\x01\n", "[]{k=v  }"},
    {"k=a\tb\n", "[]{k=a\tb}"},
    {"k=v\xe9\x80\n", "[]{k=v\xe9\x80}"},
    {"my key=v\nk v\n", ""},
    {"key\nkey   \n", ""},
    {"  key   =   value\n", "[]{key=value}"},
    {"k\t=\tv\n", "[]{k=v}"},
    {"k=\nk=   \n", ""},
    {"k=\x01\x02\nk=\x7f\n", "[]{k=\x7f}"},
    {"=v\n", "[]{=v}"},
    {"; c=d\n  ;x=y\n", ""},
    {"[s]\r\nk=v\r\n\r\n", "[s]{k=v}"},
    {"k=a=b\n", "[]{k=a=b}"},
    {"\n\n   \n\t\n", ""},
    {"a=1\na=2\n", "[]{a=1|a=2}"},
    {"[s]\nk=last", "[s]{k=last}"},
};

TEST_F(IniDocuments, LineForms) {
  for (const LineCase& c : kLineForms) {
    WriteFile("forms.ini", c.text);
    IniDocument d;
    d.Load(S("forms.ini"));
    EXPECT_EQ(Dump(d), c.sections) << "text: " << c.text;
    // Loading fills the lists without counting as a change, so a file that was merely read is not
    // rewritten.
    EXPECT_EQ(d.dirty, 0);
  }
}

TEST_F(IniDocuments, TheSameDocumentFromDiskAndFromAMemoryFile) {
  std::string text = "top=1\r\n[Game]\r\nName = Quarnelix\r\n; comment\r\n[]\r\nlevel=5\r\n[Scores]\r\nA=100\r\n";
  WriteFile("game.ini", text);
  IniDocument disk, memory;
  // The file on disk is game.ini. The name is resolved ignoring case, and savePath below must hold
  // the name found, not the one asked for.
  disk.Load(S("GAME.INI"));
  EngineString name = Memory(text);
  memory.Load(name);
  EXPECT_EQ(Dump(disk), "[]{top=1}[Game]{Name=Quarnelix}[Game]{level=5}[Scores]{A=100}");
  EXPECT_EQ(Dump(memory), Dump(disk));
  EXPECT_STREQ(memory.fileName.data, name.data);
  // An empty savePath is one of the two conditions that keep WriteBack away from memory files.
  EXPECT_TRUE(memory.savePath.empty());
  EXPECT_EQ(disk.savePath, Path("work/game.ini"));
}

TEST_F(IniDocuments, LookupsIgnoreCaseAndSeeTheFirstMatchOnly) {
  WriteFile("l.ini", "[Sec]\nKey=Value\nkey=second\n[sec]\nother=x\n");
  IniDocument d;
  d.Load(S("l.ini"));
  EXPECT_STREQ(d.GetValue(S("SEC"), S("KEY"), S("dflt")).data, "Value");
  EXPECT_STREQ(d.GetValue(S("sec"), S("other"), S("dflt")).data, "dflt");  // later sections are not searched
  EXPECT_STREQ(d.GetValue(S("none"), S("key"), S("dflt")).data, "dflt");
  // A key that is merely the beginning of a stored one does not match: the comparison requires
  // both texts to end together.
  EXPECT_STREQ(d.GetValue(S("sec"), S("ke"), S("")).data, "");
  IniDocument empty;
  EXPECT_STREQ(empty.GetValue(S(""), S(""), S("d")).data, "d");
}

TEST_F(IniDocuments, PutAndDelete) {
  IniDocument d;
  d.Put(S("s"), S("a"), S("1"));
  d.Put(S("s"), S("b"), S("2"));
  d.Put(S("s"), S("c"), S("3"));
  d.Put(S("t"), S("x"), S("9"));
  EXPECT_EQ(d.dirty, 1);
  d.Put(S("S"), S("A"), S("one"));  // the stored key keeps its case
  EXPECT_EQ(Dump(d), "[s]{a=one|b=2|c=3}[t]{x=9}");
  d.Put(S("s"), S("A"), S(""));  // the last pair moves into the gap
  EXPECT_EQ(Dump(d), "[s]{c=3|b=2}[t]{x=9}");

  IniDocument e;
  // An empty value is handled before a section would be created, so neither the section nor the
  // dirty mark appears.
  e.Put(S("new"), S("k"), S(""));  // deleting what is not there makes no section
  EXPECT_EQ(Dump(e), "");
  EXPECT_EQ(e.dirty, 0);
  e.Put(S("x"), S(""), S(""));  // no such section
  EXPECT_EQ(e.dirty, 0);

  d.dirty = 0;
  d.Put(S("u"), S("k"), S("v"));
  // The empty key is tested before the value is looked at, so any value given with it has no
  // effect.
  d.Put(S("S"), S(""), S("ignored"));  // an empty key deletes the section; the rest keep their order
  EXPECT_EQ(Dump(d), "[t]{x=9}[u]{k=v}");
  EXPECT_EQ(d.dirty, 1);
  d.Put(S("t"), S("x"), S(""));  // its last pair gone, the section goes too
  EXPECT_EQ(Dump(d), "[u]{k=v}");
}

// Deleting needs no texts that could be written: what cannot exist is simply not there.
TEST_F(IniDocuments, DeletingWhatCannotExistSucceedsAndChangesNothing) {
  WriteFile("del.ini", "[s]\nk=v\n");
  IniDocument d;
  d.Load(S("del.ini"));
  const std::pair<const char*, const char*> cases[] = {
      {"s", "a key"}, {"s", "k="}, {"s", "\tk"}, {"a b", "k"}, {"a b", ""}, {"x=y", ""}, {" s", "k"}, {"s\n", ""}};
  for (auto [section, key] : cases) {
    SCOPED_TRACE(std::string(section) + "/" + key);
    // Cleared for each case, so that a code seen afterwards can come from this put alone.
    LastErrorCode = 0;
    EXPECT_TRUE(d.Put(S(section), S(key), S("")));
    EXPECT_EQ(LastErrorCode, 0);
    EXPECT_EQ(Dump(d), "[s]{k=v}");
    EXPECT_EQ(d.dirty, 0);
  }
}

// The filed case: a nameless section that is not the first, once the section before it
// was deleted, used to be written after a named one and came back under that name.
TEST_F(IniDocuments, NamelessSectionsReadBackWhereverTheyStood) {
  // "[]" ends the section of k=v while the current name is still empty, which gives two nameless
  // sections in a row.
  WriteFile("n.ini", "k=v\n[]\nk2=w\n[s]\nx=1\n");
  IniDocument d;
  d.Load(S("n.ini"));
  EXPECT_EQ(Dump(d), "[]{k=v}[]{k2=w}[s]{x=1}");
  // An empty section name with an empty key deletes the first nameless section. The second one
  // then becomes the first match, which is why the lookup of k2 succeeds further down.
  d.Put(S(""), S(""), S(""));
  EXPECT_EQ(Dump(d), "[]{k2=w}[s]{x=1}");
  d.WriteBack();
  IniDocument again;
  again.Load(S("n.ini"));
  EXPECT_EQ(Dump(again), "[]{k2=w}[s]{x=1}");
  EXPECT_STREQ(again.GetValue(S(""), S("k2"), S("lost")).data, "w");
  // A nameless section made after named ones stands first.
  IniDocument e;
  e.Put(S("a"), S("k"), S("1"));
  EXPECT_TRUE(e.Put(S(""), S("top"), S("2")));
  EXPECT_EQ(Dump(e), "[]{top=2}[a]{k=1}");
}

// Pins the block sizes of the lists, since a file of many small sections must not reserve a large
// block for each.
TEST_F(IniDocuments, ListsGrowByTheirOwnersSteps) {
  struct Lists { int32_t growBy, minCapacity, capacity; };
  auto Of = [](const auto& list) { return Lists{list.growBy, list.minCapacity, list.capacity}; };
  auto Same = [](Lists a, Lists b) { return a.growBy == b.growBy && a.minCapacity == b.minCapacity && a.capacity == b.capacity; };
  IniDocument d;
  // A new list has its steps set but holds no block until something is appended.
  EXPECT_TRUE(Same(Of(d.sections), {128, 512, 0}));
  // 40 pairs in the first section outgrow the first block of 32: the next step of 32 is 64.
  std::string text = "[big]\n";
  // The pending list ends at 40 pairs in a block of 64. That is below three quarters full (160
  // against 192), so EndSection moves the pairs into a list of exactly 40 and keeps the block for
  // the sections that follow.
  for (int i = 0; i < 40; ++i) text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  for (int i = 0; i < 9; ++i) text += "[s" + std::to_string(i) + "]\nk=v\n";
  WriteFile("steps.ini", text);
  d.Load(S("steps.ini"));
  ASSERT_EQ(d.sections.count, 10);
  EXPECT_TRUE(Same(Of(d.sections), {16, 8, 16}));  // 10 sections: past the minimum of 8
  // A loaded section holds exactly its pairs, and grows by its own steps after.
  EXPECT_TRUE(Same(Of(d.sections[0].pairs), {32, 32, 40}));
  EXPECT_EQ(d.sections[0].pairs.count, 40);
  EXPECT_TRUE(Same(Of(d.sections[9].pairs), {32, 32, 1}));
  // s8 is the tenth section, index 9, with one pair in a block of one. The second pair makes it
  // grow, and the minimum of 32 applies.
  d.Put(S("s8"), S("k2"), S("w"));
  EXPECT_TRUE(Same(Of(d.sections[9].pairs), {32, 32, 32}));
  EXPECT_STREQ(d.GetValue(S("big"), S("K39"), S("")).data, "39");
  EXPECT_STREQ(d.GetValue(S("s8"), S("k"), S("")).data, "v");
  // A section that a put makes grows by the default steps.
  d.Put(S("made"), S("k"), S("v"));
  EXPECT_TRUE(Same(Of(d.sections[10].pairs), {128, 512, 512}));
  // Clearing releases the sections; the steps of the load stay.
  d.Clear();
  EXPECT_TRUE(Same(Of(d.sections), {16, 8, 0}));
}

TEST_F(IniDocuments, LineBreaksInKeysOrValuesAreRefused) {
  IniDocument d;
  d.Put(S("s"), S("k"), S("v"));
  // The accepted put above set the mark; with it cleared, a refused put that marked the document
  // as changed would be noticed.
  d.dirty = 0;
  for (auto [key, value] : {std::pair{"k", "a\nb"}, {"k", "a\r"}, {"k\n", "v"}, {"\rk", "v"}, {"n\nnew", "x"}}) {
    d.Put(S("s"), S(key), S(value));
    EXPECT_EQ(Dump(d), "[s]{k=v}") << key << "/" << value;
    EXPECT_EQ(d.dirty, 0);
  }
  d.Put(S("s"), S("k"), S("a\tb"));  // other control characters are values like any
  EXPECT_EQ(Dump(d), "[s]{k=a\tb}");
}

// Every put either comes back from the written file as itself, or is refused with code 7
// and leaves the document as it was.
TEST_F(IniDocuments, PutsThatWouldNotReadBackAreRefused) {
  // One put and whether it must be taken. The texts are std::string so that NUL bytes inside them
  // keep their place.
  struct Case {
    std::string section, key, value;
    bool accepted;
  };
  // Builds a text from an explicit length, since a plain literal would end at its first NUL.
  auto B = [](const char* bytes, size_t n) { return std::string(bytes, n); };
  // The long cases sit on both sides of the 1023-byte line limit. "[" and "]" around 1021 bytes
  // make 1023 and pass, 1022 bytes make 1024 and fail. "k=" with 1021 bytes passes, while "kk="
  // with the same value is one byte too long.
  const Case cases[] = {
      {"s", "k", "v", true},
      {"first", "k", "v", true},
      {"a]b", "k", "v", true},  // only a "]" before the line's end is taken off
      {"a]", "k", "v", true},
      {"]", "k", "v", true},
      {"[", "k", "v", true},
      {"s", "k[", "v", true},
      {"s", "k;", "v", true},
      {"s", "k", "v ;kept = too ", true},  // trailing blanks stay, "=" and ";" are text
      {"s", "k", "a\tb", true},
      {"s", "k", "\x7f\xe9", true},
      {"s", "k", std::string(1021, 'v'), true},  // "k=" and the value fill the longest line
      {std::string(1021, 'n'), "k", "v", true},
      {"a b", "k", "v", false},
      {"a\tb", "k", "v", false},
      {"a=b", "k", "v", false},
      {"a]\r\n[evil", "k", "v", false},
      {"a\n", "k", "v", false},
      {" s", "k", "v", false},
      {"s ", "k", "v", false},
      {"", "k", "v", true},  // a new nameless section goes first, where it reads back
      {std::string(1022, 'n'), "k", "v", false},
      {B("a\0b", 3), "k", "v", false},
      {"s", "[k", "v", false},
      {"s", ";k", "v", false},
      {"s", "k=", "v", false},
      {"s", "=k", "v", false},
      {"s", "k k", "v", false},
      {"s", " k", "v", false},
      {"s", "k\t", "v", false},
      {"s", "k\r\n", "v", false},
      {"s", B("k\0x", 3), "v", false},
      {"s", "k", " v", false},
      {"s", "k", "\tv", false},
      {"s", "k", "v\t", false},
      {"s", "k", "v\r", false},
      {"s", "k", "v\x01", false},
      {"s", "k", "a\nb=c", false},
      {"s", "k", B("a\0b", 3), false},
      {"s", "k", std::string(1022, 'v'), false},
      {"s", "kk", std::string(1021, 'v'), false},
  };
  auto E = [](const std::string& s) { return EngineString::FromBytes(s.data(), int32_t(s.size())); };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.section + "] " + c.key + "=" + c.value);
    // Written anew for each case, because an accepted put overwrites the file.
    WriteFile("put.ini", "[first]\r\nold=1\r\n");
    IniDocument d;
    d.Load(S("put.ini"));
    std::string before = Dump(d);
    LastErrorCode = 0;
    EXPECT_EQ(d.Put(E(c.section), E(c.key), E(c.value)), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(LastErrorCode, 7);
      EXPECT_EQ(Dump(d), before);
      EXPECT_EQ(d.dirty, 0);
      continue;
    }
    EXPECT_EQ(LastErrorCode, 0);
    // Taken before the write, so the comparison covers the whole document, including where a new
    // section was placed, and not just the pair that was put.
    std::string put = Dump(d);
    d.WriteBack();
    IniDocument again;
    again.Load(S("put.ini"));
    EXPECT_EQ(Dump(again), put);
    EXPECT_EQ(std::string(again.GetValue(E(c.section), E(c.key), S("missing")).data), c.value);
  }
  // The nameless section as the first one reads back.
  IniDocument fresh;
  EXPECT_TRUE(fresh.Put(S(""), S("k"), S("v")));
  // A document that was never loaded has neither name nor savePath, and WriteBack does nothing
  // unless both are set.
  fresh.fileName = S("fresh.ini");
  fresh.savePath = Path("work/fresh.ini");
  fresh.WriteBack();
  IniDocument again;
  again.Load(S("fresh.ini"));
  EXPECT_EQ(Dump(again), "[]{k=v}");
  // Deleting needs no valid texts: nothing is stored.
  EXPECT_TRUE(again.Put(S("no such"), S(""), S("")));
  EXPECT_EQ(Dump(again), "[]{k=v}");
}

TEST_F(IniDocuments, LoadWriteLoadGivesTheSameDocument) {
  // Holds lines that the loader drops: the comment, the key with a blank inside and the empty
  // section. The two [Game] sections stay apart, and "=nokey" is kept as a pair with an empty key.
  WriteFile("rt.ini",
            "; header comment\r\nroot = r\r\n[Game]\r\nName=Q\r\nSpaced Key=lost\r\n[Empty]\r\n[Game]\r\nx = 1  \r\n"
            "[Scores]\r\nA=100\r\n=nokey\r\n");
  IniDocument d;
  d.Load(S("rt.ini"));
  std::string first = Dump(d);
  // Set by hand, because WriteBack skips an unchanged document and nothing was put here.
  d.dirty = 1;
  d.WriteBack();
  EXPECT_EQ(ReadFile("rt.ini"), "[]\r\nroot=r\r\n[Game]\r\nName=Q\r\n[Game]\r\nx=1  \r\n[Scores]\r\nA=100\r\n=nokey\r\n");
  IniDocument again;
  again.Load(S("rt.ini"));
  EXPECT_EQ(Dump(again), first);
  again.dirty = 1;
  again.WriteBack();
  IniDocument third;
  third.Load(S("rt.ini"));
  EXPECT_EQ(Dump(third), first);
}

// Random documents and random puts, deletions among them: after every write-back the file
// reads back as the very document in memory, and a put is either taken or refused whole.
TEST_F(IniDocuments, EveryWriteBackReadsBackAsTheDocumentInMemory) {
  // The names and keys mix texts that are equal but for case, empty ones, and ones that a put has
  // to refuse. The empty value is listed twice so that deletions come up more often.
  const char* const names[] = {"s", "S", "t", "", " ", "a]b", "x", "a b", "=x"};
  const char* const keys[] = {"k", "K", "a", "b", "", "a b", "k=", ";c", "[h"};
  const char* const values[] = {"v", "", "", " lead", "trail ", "x;y", "a=b", "\t", "w\x01", "1"};
  // Writes a header closed, padded with blanks, or left open; the loader accepts all three forms.
  auto Header = [&](std::mt19937& rng) {
    const char* name = names[rng() % std::size(names)];
    switch (rng() % 3) {
      case 0: return "[" + std::string(name) + "]";
      case 1: return "[ " + std::string(name) + " ]";
      default: return "[" + std::string(name);
    }
  };
  // A fixed seed, so a failing round comes up again when the same program is run again.
  std::mt19937 rng(2106);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    for (int n = int(rng() % 12); n > 0; --n) {
      switch (rng() % 4) {
        case 0: text += Header(rng); break;
        case 1: text += "; comment"; break;
        default:
          text += std::string(keys[rng() % std::size(keys)]) + (rng() % 2 ? "=" : " = ") + values[rng() % std::size(values)];
      }
      text += rng() % 2 ? "\r\n" : "\n";
    }
    SCOPED_TRACE("round " + std::to_string(round) + ": " + text);
    WriteFile("r.ini", text);
    IniDocument d;
    d.Load(S("r.ini"));
    for (int step = 0; step < 24; ++step) {
      EngineString section = S(names[rng() % std::size(names)]);
      EngineString key = S(keys[rng() % std::size(keys)]);
      EngineString value = S(values[rng() % std::size(values)]);
      SCOPED_TRACE(std::string("put [") + section.data + "] " + key.data + "=" + value.data);
      std::string before = Dump(d);
      LastErrorCode = 0;
      if (!d.Put(section, key, value)) {
        EXPECT_EQ(LastErrorCode, 7);
        EXPECT_EQ(Dump(d), before);
      } else {
        EXPECT_EQ(LastErrorCode, 0);
        // A deletion is not looked up afterwards: a second pair with the same key, or a later
        // section with the same name, may become the first match and give a value.
        if (value.length && key.length) {
          EXPECT_STREQ(d.GetValue(section, key, S("missing")).data, value.data);
        }
      }
      // Writes back at about one step in six and at the last step of each round, so puts also run
      // on documents that have just been reloaded.
      if (rng() % 6 == 0 || step == 23) {
        std::string memory = Dump(d);
        // Forces the write even when the puts since the last load changed nothing; otherwise the
        // load below would just read the old text again.
        d.dirty = 1;
        ASSERT_TRUE(d.WriteBack());
        d.Load(S("r.ini"));
        ASSERT_EQ(Dump(d), memory);
      }
    }
  }
}

TEST_F(IniDocuments, CommandsWriteBackToWhereTheDocumentWasLoaded) {
  WriteFile("doc.ini", "[a]\nk=1\n");
  MakeFolder("elsewhere");
  IniOpen(S("DOC.INI"));  // found as doc.ini
  IniPut(S("a"), S("k"), S("2"));
  EXPECT_STREQ(IniGet(S("A"), S("K"), S("")).data, "2");
  // From here a relative name would point into the new folder. The write-back must still reach
  // work/doc.ini through the absolute savePath fixed at load.
  ASSERT_EQ(chdir("elsewhere"), 0);
  IniOpen(EngineString());
  EXPECT_EQ(ReadFile(Path("work/doc.ini")), "[a]\r\nk=2\r\n");
  EXPECT_FALSE(Exists(Path("work/elsewhere/DOC.INI")));
  EXPECT_FALSE(Exists(Path("work/elsewhere/doc.ini")));
  EXPECT_STREQ(IniGet(S("a"), S("k"), S("gone")).data, "gone");
  // Closed, changes stay in memory and go with the next open.
  IniPut(S("a"), S("k"), S("3"));
  EXPECT_STREQ(IniGet(S("a"), S("k"), S("")).data, "3");
  IniOpen(S("../doc.ini"));
  EXPECT_STREQ(IniGet(S("a"), S("k"), S("")).data, "2");
}

TEST_F(IniDocuments, OpeningTheChangedFileAgainWritesAndRereadsIt) {
  WriteFile("c.ini", "; comment\n[lonely]\n[s]\nk=v\n");
  IniOpen(S("c.ini"));
  IniPut(S("s"), S("k2"), S("w"));
  // IniOpen writes the old document before it loads, so the reread sees k2. The comment and the
  // empty section are gone from the file because the document never held them.
  IniOpen(S("c.ini"));
  EXPECT_EQ(ReadFile("c.ini"), "[s]\r\nk=v\r\nk2=w\r\n");
  EXPECT_EQ(GetIniDocument().dirty, 0);
  EXPECT_EQ(Dump(GetIniDocument()), "[s]{k=v|k2=w}");
}

// A name that is not found is kept as given and made absolute for savePath. The failed read leaves
// an empty document that can still be written later.
TEST_F(IniDocuments, AMissingFileIsCreatedByTheWriteBack) {
  IniOpen(S("new.ini"));
  EXPECT_STREQ(GetIniDocument().fileName.data, "new.ini");
  EXPECT_EQ(GetIniDocument().sections.count, 0);
  IniOpen(S("new.ini"));  // unchanged: nothing written
  EXPECT_FALSE(Exists("new.ini"));
  IniPut(S("s"), S("k"), S("v"));
  IniOpen(EngineString());
  EXPECT_EQ(ReadFile("new.ini"), "[s]\r\nk=v\r\n");
  EXPECT_EQ(EntriesHere(), 1);  // no temporary file left
}

TEST_F(IniDocuments, MemoryDocumentsAreNeverWritten) {
  std::string text = "[s]\nk=v\n";
  IniOpen(Memory(text));
  // The put is accepted and marks the document as changed; it is the write-back that declines.
  IniPut(S("s"), S("k"), S("changed"));
  EXPECT_STREQ(IniGet(S("s"), S("k"), S("")).data, "changed");
  IniOpen(EngineString());
  EXPECT_EQ(EntriesHere(), 0);
}

TEST_F(IniDocuments, TheAtExitWriteBack) {
  WriteFile("scores.ini", "[top]\nA=1\n");
  MakeFolder("exe");
  std::string exe = Path("work/exe");
  // Handlers registered with atexit run when a process calls exit, so this has to happen in a
  // child and not in the test program itself.
  ChildResult r = RunInChild([exe] {
    IniOpen(EngineString("scores.ini"));
    IniPut(EngineString("top"), EngineString("B"), EngineString("2"));
    // The shutdown makes the executable's folder current before the at-exit handlers.
    if (chdir(exe.c_str()) != 0) _exit(5);
    exit(0);
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFile("scores.ini"), "[top]\r\nA=1\r\nB=2\r\n");
  EXPECT_FALSE(Exists("exe/scores.ini"));

  // Unchanged, nothing is written.
  WriteFile("scores.ini", "[top]\nA=1\n");
  r = RunInChild([] {
    IniOpen(EngineString("scores.ini"));
    exit(0);
  });
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadFile("scores.ini"), "[top]\nA=1\n");
}

// Load keeps such a name but returns before it sets savePath. The put still changes the document
// in memory, and the write-back at the next open finds nowhere to write.
TEST_F(IniDocuments, NamesTooLongAreNeitherReadNorWritten) {
  std::string name(1100, 'n');
  IniOpen(EngineString(name.c_str()));
  IniPut(S("s"), S("k"), S("v"));
  IniOpen(EngineString());
  EXPECT_EQ(EntriesHere(), 0);
}

}  // namespace
