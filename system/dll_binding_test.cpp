/*
 * Checks the binding of declared library functions from registration to release. A test registers
 * its own pointer variables as slots, runs ResolveAllDllEntries, then compares the pointers, the
 * registry's lists and the exact text of the error log. The registry is one object shared by the
 * whole process, so the fixture empties it before each test. Tests that expect a successful bind
 * need BrindleTestModule.so beside the executable.
 */
#include "system/dll_binding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "system/engine_log.h"
#include "tests/support/scratch_folder_testsupport.h"

namespace {

using AddFunction = int(int, int);
using NameFunction = const char*();

class DllBinding : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    DllBindingAtExit();  // whatever an earlier test left
    // The fresh log opens with "Start new log...", which is why the expected texts begin with that
    // line.
    RestartErrorLog();
  }
  void TearDown() override {
    DllBindingAtExit();
    ScratchFolderTest::TearDown();
  }
  static std::string Log() { return ReadFile(ErrorLogPath()); }
  static std::string ModuleBesideTheProgram() { return platform::ExecutableFolder() + "/BrindleTestModule.so"; }
};

// With no entries, ResolveAllDllEntries returns before it writes its heading.
TEST_F(DllBinding, NothingDeclaredLogsNothing) {
  ResolveAllDllEntries();
  EXPECT_EQ(Log(), "Start new log...\n");
}

TEST_F(DllBinding, BindsBesideTheProgramAndSharesOneModuleAcrossCase) {
  ASSERT_TRUE(Exists(ModuleBesideTheProgram()));
  // Starts non-null so that the check after registration proves the slot was overwritten.
  AddFunction* add = reinterpret_cast<AddFunction*>(1);
  NameFunction* name = nullptr;
  // The capitals come first, so the file beside the program is found by the name mapping.
  RegisterDllFunction("BRINDLETESTMODULE.SO", "BrindleTestName", &name);
  RegisterDllFunction("BrindleTestModule.so", "BrindleTestAdd", &add);
  EXPECT_EQ(add, nullptr);  // null from registration on
  ResolveAllDllEntries();
  ASSERT_NE(add, nullptr);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(add(2, 40), 42);
  EXPECT_STREQ(name(), "test module");
  DllBindingRegistry& r = GetDllBindingRegistry();
  // Both spellings lower-case to the same key, so the second entry reuses the stored handle
  // instead of loading again.
  ASSERT_EQ(r.moduleHandles.size(), 1u);
  EXPECT_STREQ(r.moduleNames[0].data, "brindletestmodule.so");
  EXPECT_EQ(Log(), "Start new log...\nDelay load DLLs\n");

  DllBindingAtExit();
  EXPECT_EQ(add, nullptr);
  EXPECT_EQ(name, nullptr);
  EXPECT_TRUE(r.moduleHandles.empty());
  EXPECT_TRUE(r.entries.empty());
}

// The .DLL name fails as written, so LoadModule swaps the last four characters and tries
// brindletestmodule.so, which is matched to the real file despite its case.
TEST_F(DllBinding, WindowsNamesTryTheSharedObjectAndOtherSpellingsLoadAgain) {
  AddFunction* viaDll = nullptr;
  AddFunction* viaSo = nullptr;
  RegisterDllFunction("brindletestmodule.DLL", "BrindleTestAdd", &viaDll);
  RegisterDllFunction("BrindleTestModule.so", "BrindleTestAdd", &viaSo);
  ResolveAllDllEntries();
  ASSERT_NE(viaDll, nullptr);
  EXPECT_EQ(viaDll, viaSo);
  DllBindingRegistry& r = GetDllBindingRegistry();
  // The key is the declared name in lower case, not the file that was finally opened.
  ASSERT_EQ(r.moduleNames.size(), 2u);  // two spellings, two handles, both freed at exit
  EXPECT_STREQ(r.moduleNames[0].data, "brindletestmodule.dll");
  EXPECT_STREQ(r.moduleNames[1].data, "brindletestmodule.so");
  DllBindingAtExit();
  EXPECT_EQ(viaDll, nullptr);
  EXPECT_EQ(viaSo, nullptr);
}

TEST_F(DllBinding, PathsLoadAsGivenButTheCurrentFolderIsNeverSearched) {
  std::filesystem::copy_file(ModuleBesideTheProgram(), "OnlyHere.so");
  AddFunction* bare = nullptr;
  AddFunction* relative = nullptr;
  AddFunction* absolute = nullptr;
  RegisterDllFunction("OnlyHere.so", "BrindleTestAdd", &bare);
  // The backslash becomes a slash, so this counts as a path and skips the bare-name search.
  RegisterDllFunction(".\\onlyhere.so", "BrindleTestAdd", &relative);
  // The entry keeps only the pointer, so this string must outlive ResolveAllDllEntries.
  std::string full = Path("work/OnlyHere.so");
  RegisterDllFunction(full.c_str(), "BrindleTestAdd", &absolute);
  ResolveAllDllEntries();
  EXPECT_EQ(bare, nullptr);
  ASSERT_NE(relative, nullptr);
  ASSERT_NE(absolute, nullptr);
  EXPECT_EQ(relative(1, 2), 3);
  EXPECT_EQ(Log(), "Start new log...\nDelay load DLLs\nDECLARE module not found: onlyhere.so\n");
}

TEST_F(DllBinding, MissingModulesAndEntriesAreReportedInOrder) {
  AddFunction* a = nullptr;
  AddFunction* b = nullptr;
  AddFunction* c = nullptr;
  AddFunction* d = nullptr;
  RegisterDllFunction("No_Such_Module.dll", "F", &a);
  RegisterDllFunction("BrindleTestModule.so", "NoSuchFunctionInIt", &b);
  // A failed load is not remembered, so this entry tries again and logs a second line.
  RegisterDllFunction("NO_SUCH_MODULE.DLL", "G", &c);
  // The missing function before it left the module loaded, and this entry binds from that handle.
  RegisterDllFunction("BrindleTestModule.so", "BrindleTestAdd", &d);
  ResolveAllDllEntries();
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(c, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Log(),
            "Start new log...\nDelay load DLLs\n"
            "DECLARE module not found: no_such_module.dll\n"
            "DECLARE entry not found: NoSuchFunctionInIt\n"
            "DECLARE module not found: no_such_module.dll\n");
}

TEST_F(DllBinding, LongNamesAreReportedWhole) {
  std::string module(300, 'M');
  std::string function(400, 'f');
  AddFunction* a = nullptr;
  AddFunction* b = nullptr;
  RegisterDllFunction(module.c_str(), "F", &a);
  RegisterDllFunction("BrindleTestModule.so", function.c_str(), &b);
  ResolveAllDllEntries();
  // Module names are reported in lower case, function names as declared.
  EXPECT_EQ(Log(), "Start new log...\nDelay load DLLs\nDECLARE module not found: " + std::string(300, 'm') +
                       "\nDECLARE entry not found: " + function + "\n");
}

}  // namespace
