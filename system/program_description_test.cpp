/*
 * Checks the installed description in both directions: parts left null come back as working
 * defaults, and parts supplied come back unchanged. Each test installs a description, then reads
 * and calls it through InstalledProgram. The installed record and ProjectSettings are
 * process-wide, so the fixture puts both back after each test.
 */
#include "system/program_description.h"

#include <gtest/gtest.h>

#include <string>

#include "system/program_objects.h"

namespace {

int Calls = 0;
void CountingHook() { ++Calls; }
int MainProgram() { return 7; }
EngineString OwnVersion() { return EngineString("001.002"); }
// Kept by pointer, not copied, so the table must outlive the installed description.
const CallByNameEntry OwnRoutines[] = {{CountingHook, "Count"}, {nullptr, nullptr}};

struct Description : ::testing::Test {
  void SetUp() override { saved = ProjectSettings; }
  void TearDown() override {
    // An empty description brings back the defaults, so no hook from this file stays installed.
    InstallProgramDescription({});
    ProjectSettings = saved;
  }
  ProjectSettingsRecord saved;
};

TEST_F(Description, WhatAProgramLeavesOutTakesItsDefault) {
  InstallProgramDescription({});
  const ProgramDescription& d = InstalledProgram();
  EXPECT_EQ(d.gameMainProgram, nullptr);
  // Seven non-zero values, none a default, so a field the defaults skipped would show.
  ProjectSettings = ProjectSettingsRecord{1, 2, 3, 4, 5, 6, 7};
  d.applyProjectSettings();
  EXPECT_EQ(ProjectSettings.width, 640);
  EXPECT_EQ(ProjectSettings.height, 480);
  EXPECT_EQ(ProjectSettings.fullscreen, 0);
  EXPECT_EQ(ProjectSettings.debugMode, 0);
  EXPECT_EQ(ProjectSettings.exclusiveMouse, 0);
  EXPECT_EQ(ProjectSettings.samples, 0);
  EXPECT_EQ(ProjectSettings.frameRate, 60);
  d.programStartHook();
  d.programEndHook();
  ASSERT_NE(d.callByNameTable, nullptr);
  EXPECT_EQ(d.callByNameTable[0].routine, nullptr);
  EXPECT_STREQ(d.buildDateTimeString().data, "Jan 01 2000-00:00:00");
  EXPECT_STREQ(d.buildHostIdString().data, " 0000000");
  EXPECT_STREQ(d.projectVersionString().data, "000.000");
}

TEST_F(Description, WhatAProgramGivesIsKeptAndACopyIsTaken) {
  {
    // Gone before the checks below, which therefore read the engine's own copy.
    ProgramDescription given;
    given.gameMainProgram = MainProgram;
    given.programEndHook = CountingHook;
    given.callByNameTable = OwnRoutines;
    given.projectVersionString = OwnVersion;
    InstallProgramDescription(given);
  }
  const ProgramDescription& d = InstalledProgram();
  EXPECT_EQ(d.gameMainProgram(), 7);
  // The counter is shared; from 0, only the end hook may raise it to 1.
  Calls = 0;
  d.programEndHook();
  d.programStartHook();  // left out: the default does nothing
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(d.callByNameTable, OwnRoutines);
  EXPECT_STREQ(d.projectVersionString().data, "001.002");
  EXPECT_STREQ(d.buildHostIdString().data, " 0000000");
}

}  // namespace
