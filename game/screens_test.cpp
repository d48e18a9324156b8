/*
 * Tests the title, pause, name entry and start-up screens and the hooks that hand the game to the
 * engine. The screen loops run for real against the recording fake: keys and typed characters are
 * scripted beforehand by frame or by clock time, the routine runs until it returns, and its texts,
 * polygons and calls are then compared with the expected ones. The game variables are shared and
 * outlive a call, so the tests set what a screen reads, such as the score tables, SoundOn or
 * GameState, before they enter it.
 */
#include <regex>

#include "game/game_main.h"
#include "game/game_state.h"
#include "game/game_testsupport.h"
#include "game/high_scores.h"
#include "game/name_entry.h"
#include "game/online_scores.h"
#include "game/pause_game_over.h"
#include "game/title_screen.h"
#include "system/platform_info.h"

namespace {

// The text is borrowed, not copied, so the string behind it must live until the comparison is
// done.
struct Placed {
  const char* text;
  double x, y;
};

void ExpectTexts(const std::vector<RecordedText>& got, const std::vector<Placed>& want) {
  // A wrong count leaves this helper at once, which keeps the loop below inside both lists. The
  // calling test still goes on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].text, want[i].text) << i;
    EXPECT_EQ(got[i].x, want[i].x) << want[i].text;
    EXPECT_EQ(got[i].y, want[i].y) << want[i].text;
    EXPECT_EQ(got[i].kerning, 0) << want[i].text;
  }
}

// Recognises the box of DrawSoundOffBox by sprite, colour, two corners and blending. The colour
// 0x804040 is RgbColour(64, 64, 128) with blue in the high byte. The vertex count is tested before
// any vertex is read.
bool HasSoundBox(const std::vector<RecordedBatch>& batches) {
  for (const RecordedBatch& b : batches)
    if (b.sprite == kBlankSprite && b.vertices.size() == 4 && b.vertices[0].colour == 0x804040 &&
        b.vertices[0].x == 496 && b.vertices[2].y == 448 && b.alpha == -0.5)
      return true;
  return false;
}

class ScreenTest : public GameTest {};

TEST_F(ScreenTest, TitleLayout) {
  SetDefaultLocalTable();
  FillFallbackGlobalTable();
  At(LocalNames, 9) = "ABCDEFGHI";
  SoundOn = 1;
  DrawTitleScreen();
  std::vector<Placed> want = {{"MELLOWFIN", 248, 0},         {"7QX #11", 264, 16},
                              {"QUARNELIX", 248, 64},        {"HISCORE(LOCAL)", 16, 112},
                              {"HISCORE(GLOBAL)", 336, 112}};
  static std::vector<std::string> keep;
  keep.clear();
  // The entries below keep pointers into these strings. Twenty are added, so room for 40 means the
  // vector never reallocates; if it did, short strings would move and the earlier pointers would
  // dangle.
  keep.reserve(40);
  for (int i = 0; i < 10; ++i) {
    // Slot 0 holds the lowest score and is printed lowest, at 288; slot 9 is at the top, at 144.
    double y = 288 - 16 * i;
    keep.push_back(i == 9 ? "ABCDEFGHI" : "MELLOWFIN");
    want.push_back({keep.back().c_str(), 16, y});
    keep.push_back(std::to_string((i + 1) * 1000));
    // Right-aligned at 304 with 16 pixels a character: "1000" starts at 240 and "10000" at 224.
    want.push_back({keep.back().c_str(), 304 - 16.0 * keep.back().size(), y});
    want.push_back({"----------", 336, y});
    want.push_back({"0", 608, y});
  }
  std::vector<Placed> tail = {{"SHOOT RED/YELLOW, AVOID BLUE,", 96, 352},
                              {"COLLECT GREEN", 216, 368},
                              {"[W]/[A]/[S]/[D] UP/LEFT/DOWN/RIGHT", 48, 400},
                              {"[SPACE] SHOOT", 216, 416},
                              {"[1] START", 248, 448},
                              {"[5] SOUND", 496, 432},
                              {"[0] PAUSE", 496, 448},
                              {"[ESC] QUIT ", 464, 464}};
  want.insert(want.end(), tail.begin(), tail.end());
  // Order counts too, because texts are compared in the order they were printed.
  ExpectTexts(fake.texts, want);
  ASSERT_FALSE(fake.batches.empty());
  EXPECT_EQ(fake.batches[0].sprite, kBlankSprite);
  EXPECT_EQ(fake.batches[0].vertices[2].x, 640);
  EXPECT_EQ(fake.batches[0].vertices[2].y, 480);
  EXPECT_FALSE(HasSoundBox(fake.batches));
  fake.ClearRecords();
  SoundOn = 0;
  DrawTitleScreen();
  EXPECT_TRUE(HasSoundBox(fake.batches));
}

TEST_F(ScreenTest, TitleNeedsAFreshPressOfKeyOne) {
  SetDefaultLocalTable();
  FillFallbackGlobalTable();
  // With this set, frames 0 to 3 of the first hold do not count as a press. The flag is cleared
  // when the key is up at frame 4, and so the press at frame 6 starts the game.
  HeldKey1 = 1;  // still down from the press that started the last game
  fake.HoldKeyFrames(kKeyDigit1, 0, 4);
  fake.HoldKeyFrames(kKeyDigit1, 6, 9);
  TitleScreen();
  EXPECT_EQ(GameState, 1);
  // The press at frame 6 started it; the wait for its release showed frames 7 and 8.
  EXPECT_EQ(fake.frame, 9);
  std::vector<RecordedCall> pointer = fake.CallsNamed("SetPointerVisible");
  ASSERT_EQ(pointer.size(), 2u);
  EXPECT_EQ(pointer[0].numbers[0], 1);
  EXPECT_EQ(pointer[1].numbers[0], 0);
}

TEST_F(ScreenTest, TitleSoundSwitch) {
  SetDefaultLocalTable();
  FillFallbackGlobalTable();
  SoundOn = 1;
  // Held for frames 1 and 2 but switched once, so a single StopMusic is expected. Frame 0 comes
  // before the press and has no box.
  fake.HoldKeyFrames(kKeyDigit5, 1, 3);
  fake.HoldKeyFrames(kKeyDigit1, 5, 6);
  TitleScreen();
  EXPECT_EQ(SoundOn, 0);
  EXPECT_EQ(fake.CallsNamed("StopMusic").size(), 1u);
  EXPECT_TRUE(HasSoundBox(fake.BatchesOfFrame(4)));
  EXPECT_FALSE(HasSoundBox(fake.BatchesOfFrame(0)));
  // Switching it on again plays nothing until a game starts.
  GameState = 0;
  fake.ClearRecords();
  // The screen loops while GameState is 0, hence the reset above. The old holds are dropped and
  // the new ones timed from the present clock, as the frame count has moved on.
  fake.holds.clear();
  fake.HoldKey(kKeyDigit5, fake.clockMs, fake.clockMs + 10);
  fake.HoldKey(kKeyDigit1, fake.clockMs + 60, fake.clockMs + 70);
  TitleScreen();
  EXPECT_EQ(SoundOn, 1);
  EXPECT_TRUE(fake.CallsNamed("PlayMusic").empty());
}

TEST_F(ScreenTest, PauseLayoutAndResumeOnRelease) {
  Score = 12340;
  SoundOn = 1;
  // Not zero, so the 0 expected afterwards must come from the pause itself.
  ScratchNumber = 1;
  GameState = 2;
  // Key 0 pressed on the third pause frame and held 25 ms of wait passes.
  fake.HoldKey(kKeyDigit0, 2 * RecordingCommands::kFrameMs, 2 * RecordingCommands::kFrameMs + 25);
  PauseGame();
  EXPECT_EQ(ScratchNumber, 0);
  EXPECT_EQ(GameState, 2);
  // The wait for the key's release polls without showing frames: at least 20 passes go by while
  // the frame count stays at 3.
  EXPECT_GE(fake.waitPasses, 20);
  EXPECT_EQ(fake.frame, 3);
  ExpectTexts(fake.TextsOfFrame(0), {{"PAUSE", 280, 208},
                                     {"SCORE", 280, 240},
                                     {"12340", 280, 256},
                                     {"[5] SOUND", 496, 432},
                                     {"[0] PAUSE", 496, 448},
                                     {"[1] QUIT ", 496, 464}});
  std::vector<RecordedBatch> b = fake.BatchesOfFrame(0);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].vertices[1].ty, 7);
  EXPECT_EQ(b[0].vertices[2].tx, 7);
  // Sound is on, so the game music is started again, once, when play resumes.
  ASSERT_EQ(fake.CallsNamed("PlayMusic").size(), 1u);
  EXPECT_EQ(fake.CallsNamed("PlayMusic")[0].text, "music.mp3");
}

TEST_F(ScreenTest, PauseSoundOffShowsTheBoxAtOnceAndQuitGivesUp) {
  SoundOn = 1;
  ScratchNumber = 1;
  GameState = 2;
  // Pressed before the first frame is drawn, so that same frame must already show the box.
  fake.HoldKey(kKeyDigit5, 0, 5);
  fake.HoldKey(kKeyDigit1, 3 * RecordingCommands::kFrameMs + 5, 3 * RecordingCommands::kFrameMs + 15);
  PauseGame();
  EXPECT_EQ(SoundOn, 0);
  EXPECT_EQ(GameState, 0);
  EXPECT_TRUE(HasSoundBox(fake.BatchesOfFrame(0)));
  // Sound stays off: no music after the pause.
  for (const RecordedCall& c : fake.CallsNamed("PlayMusic")) EXPECT_EQ(c.text, "null.mp3");
}

TEST_F(ScreenTest, NameEntryTyping) {
  struct Case {
    std::vector<std::string> keys;
    const char* name;
  };
  // In order: a tenth letter is ignored; a space becomes an underscore; a backspace on an empty
  // name does nothing; characters outside the accepted set are dropped; an empty name becomes the
  // default one.
  const Case cases[] = {
      {{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}, "ABCDEFGHI"},
      {{"A", " ", "B"}, "A_B"},
      {{"\b", "X", "Y", "\b"}, "X"},
      {{"\xE9", "\x7F", "\t", "Q"}, "Q"},
      {{}, "MELLOWFIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetDefaultLocalTable();
    fake.ClearRecords();
    fake.holds.clear();
    // The default table holds 1000 to 10000 in slots 0 to 9, so slot 4 already has 5000. An equal
    // score ranks below the older one and goes into slot 3, replacing 4000.
    Score = 5000;
    // The frame count runs on from case to case, so all the typing is scripted relative to this.
    int start = fake.frame;
    fake.typed.clear();
    fake.typed.push_back({start, "S"});  // typed during play: dropped before the screen
    fake.typed.push_back({start + 1, "T"});  // taken in by the first frame's end: before it was shown
    // The first frame whose typing counts, with one key per frame from here on.
    int f = start + 2;
    for (const std::string& k : c.keys) fake.typed.push_back({f++, k});
    fake.typed.push_back({f, "\n"});
    // Return stays down three more frames: the insertion waits for it.
    fake.HoldKey(kKeyReturn, 0, (f + 4) * RecordingCommands::kFrameMs);
    NewHiScore();
    EXPECT_STREQ(At(LocalNames, 3).data, c.name);
    EXPECT_EQ(At(LocalScores, 3), 5000);
    EXPECT_GE(fake.frame, f + 4);
    std::vector<RecordedText> t = fake.TextsOfFrame(start);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].text, "NEW HISCORE");
    // Centred on 320 at 16 pixels a character: 11 characters give 320 - 88 = 232, and the four
    // digits of the score 320 - 32 = 288.
    EXPECT_EQ(t[0].x, 232);
    EXPECT_EQ(t[0].y, 64);
    EXPECT_EQ(t[1].text, "5000");
    EXPECT_EQ(t[1].x, 288);
    EXPECT_EQ(t[1].y, 80);
    EXPECT_EQ(t[2].text, "ENTER YOUR NAME WINNER");
    EXPECT_EQ(t[2].x, 144);
    // Still empty in the first frame, which shows that the S typed earlier was dropped.
    EXPECT_EQ(t[3].text, "");
    EXPECT_EQ(t[3].kerning, 1);
    EXPECT_EQ(t[3].y, 192);
    ASSERT_FALSE(fake.CallsNamed("FillRect").empty());
    EXPECT_EQ(fake.CallsNamed("FillRect")[0].numbers, (std::vector<double>{0, 0, 640, 480, 0}));
  }
}

TEST_F(ScreenTest, KeysOnTheirWayAsTheScreenOpensAreNotPartOfTheName) {
  // Space pressed as the ship went: still in the window system when the name entry opens.
  SetDefaultLocalTable();
  Score = 5000;
  const int start = fake.frame;
  fake.pending = {{start, " "}, {start, " "}};
  fake.typed = {{start + 2, "T"}, {start + 3, "O"}, {start + 4, "\n"}};
  NewHiScore();
  EXPECT_STREQ(At(LocalNames, 3).data, "TO");
}

TEST_F(ScreenTest, KeysThatArriveWhileTheFirstFrameIsMadeAreNotPartOfTheName) {
  // Space pressed just before the screen came: the window system hands it over only during
  // the screen's first frame end, after the queue was emptied as the screen opened.
  SetDefaultLocalTable();
  Score = 5000;
  const int start = fake.frame;
  fake.pending = {{start + 1, " "}};
  fake.typed = {{start + 2, "T"}, {start + 3, "O"}, {start + 4, "\n"}};
  NewHiScore();
  EXPECT_STREQ(At(LocalNames, 3).data, "TO");
}

TEST_F(ScreenTest, TypedNameIsCentredByItsProportionalWidth) {
  // Leaves a name behind on purpose: the screen opened below must show WX alone, so it has to
  // start by clearing TypedName.
  TypedName = "ABC";
  EXPECT_FALSE(NameEntryKey(EngineString("D")));
  // The newline is what reports the entry as finished; a letter returns false.
  EXPECT_TRUE(NameEntryKey(EngineString("\n")));
  // Both letters arrive at frame 2 and the newline at 4, so frame 3 is sure to show the full name.
  fake.typed = {{2, "W"}, {2, "X"}, {4, "\n"}};
  SetDefaultLocalTable();
  Score = 2000;
  NewHiScore();
  std::vector<RecordedText> t = fake.TextsOfFrame(3);
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[3].text, "WX");
  EXPECT_EQ(t[3].x, 320 - 10);  // the stand-in's width of 20, halved
}

TEST_F(ScreenTest, StartUpShowsTheLogoThenContactsTheServer) {
  fake.frameLimit = 100;
  GameStartUp();
  ASSERT_FALSE(fake.batches.empty());
  const RecordedBatch& logo = fake.batches[0];
  EXPECT_EQ(logo.frame, 0);
  EXPECT_EQ(logo.sprite, kLogoSprite);
  ASSERT_EQ(logo.vertices.size(), 4u);
  // Counter-clockwise from the top left. Texture and screen coordinates are equal, so the logo is
  // drawn at its own size over the full 640 by 480.
  const double corners[4][2] = {{0, 0}, {0, 480}, {640, 480}, {640, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(logo.vertices[i].x, corners[i][0]);
    EXPECT_EQ(logo.vertices[i].y, corners[i][1]);
    EXPECT_EQ(logo.vertices[i].tx, corners[i][0]);
    EXPECT_EQ(logo.vertices[i].ty, corners[i][1]);
    EXPECT_EQ(logo.vertices[i].colour, 0xFFFFFF);
  }
  ExpectTexts(fake.TextsOfFrame(1), {{"CONTACTING HISCORE SERVER", 120, 448}});
  EXPECT_EQ(fake.CallsNamed("SetCurrentDirectoryPath")[0].text, "Media");
  EXPECT_EQ(fake.CallsNamed("MountMediaArchives")[0].text, "mellowfin.sbx|mellowfin.sbx");
  EXPECT_EQ(fake.CallsNamed("LimitFrameRate")[0].numbers[0], 30);
  EXPECT_EQ(fake.CallsNamed("SetClearColour")[0].numbers[0], -1);
  std::vector<RecordedCall> sounds = fake.CallsNamed("LoadSoundSlot");
  const char* names[5] = {"shoot.wav", "pickup.wav", "hit.wav", "explode.wav", "hurt.wav"};
  ASSERT_EQ(sounds.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sounds[i].text, names[i]);
    // The slot numbers start at 1 and follow the order of the names above; play refers to the
    // sounds by these numbers.
    EXPECT_EQ(sounds[i].numbers, (std::vector<double>{double(i + 1), 4}));
  }
  // Offline: one list request, no submission; the fallback table; the local defaults.
  ASSERT_EQ(fake.requests.size(), 1u);
  EXPECT_EQ(OnlineOk, 0);
  EXPECT_STREQ(At(GlobalNames, 0).data, "----------");
  EXPECT_EQ(At(LocalScores, 9), 10000);
  EXPECT_STREQ(At(LevelNames, 6).data, "HENDECGON");
  EXPECT_STREQ(At(LevelNames, 15).data, "ICOSAGON");
  EXPECT_EQ(GameState, 0);
  EXPECT_EQ(SoundOn, 1);
  EXPECT_EQ(fake.frame, 4);
}

TEST_F(ScreenTest, StateLoopRunsAGameToTheTitleAndEndsOnEscape) {
  fake.frameLimit = 5000;
  GameStartUp();
  int started = fake.frame;
  // Start at once, play, give up with key 1 and leave with ESC on the title.
  fake.HoldKeyFrames(kKeyDigit1, started + 2, started + 3);
  fake.HoldKeyFrames(kKeyDigit1, started + 40, started + 41);
  // This 1 is a key code, that of ESC, and not the digit key.
  fake.HoldKeyFrames(1, started + 60, started + 61);
  std::vector<double> states;
  fake.onFrame = [&](int) {
    // Notes a state just when it changes, so the list is the path taken, however many frames each
    // state lasted.
    if (states.empty() || states.back() != GameState) states.push_back(GameState);
  };
  bool ended = false;
  // Leaving on ESC arrives here as an exception, not through QuitRequested, so the test insists
  // that it was caught.
  try {
    while (QuitRequested == 0) RunStateStep();
  } catch (const ScriptEnded&) {
    ended = true;
  }
  EXPECT_TRUE(ended);
  // The title's wait for key 1's release shows frames in state 1.
  EXPECT_EQ(states, (std::vector<double>{0, 1, 2, 0}));
}

TEST(GameHooks, CallByNameTableIsSortedAndComplete) {
  std::vector<std::string> names;
  const CallByNameEntry* e = CallByNameTable;
  // A row with a null name ends the table, and its routine must be null as well.
  for (; e->name; ++e) {
    EXPECT_NE(e->routine, nullptr) << e->name;
    names.push_back(e->name);
  }
  EXPECT_EQ(e->routine, nullptr);
  // One comparison covers both order and completeness: a missing, extra or misplaced name fails
  // it.
  EXPECT_EQ(names, (std::vector<std::string>{"CheckOnlineHiScore", "GameOver", "InitGame", "MainGame", "NewHiScore",
                                             "PauseGame", "SaveHiScore", "TitleScreen"}));
}

TEST(GameHooks, TheDescriptionHandsOverEveryPart) {
  const ProgramDescription& d = QuarnelixProgram;
  EXPECT_EQ(d.gameMainProgram, GameMainProgram);
  EXPECT_EQ(d.applyProjectSettings, ApplyProjectSettings);
  EXPECT_EQ(d.programStartHook, ProgramStartHook);
  EXPECT_EQ(d.programEndHook, ProgramEndHook);
  EXPECT_EQ(d.callByNameTable, CallByNameTable);
  EXPECT_EQ(d.buildDateTimeString, BuildDateTimeString);
  EXPECT_EQ(d.buildHostIdString, BuildHostIdString);
  EXPECT_EQ(d.projectVersionString, ProjectVersionString);
}

TEST(GameHooks, BuildTextsThroughPlatformInfo) {
  InstallProgramDescription(QuarnelixProgram);
  EngineString key("version");
  EXPECT_STREQ(PlatformInfo(key).data, "000.001");
  EngineString host("HOSTID");
  // The whole text must match: one space, then seven lower-case hex digits.
  EXPECT_TRUE(std::regex_match(PlatformInfo(host).data, std::regex(" [0-9a-f]{7}")));
  EngineString compiled("COMPILED");
  // The day is two characters wide, with a space before a single digit, such as "Jan  5".
  EXPECT_TRUE(std::regex_match(PlatformInfo(compiled).data,
                               std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}-"
                                          "[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")));
  // The description is installed for the whole program, so an empty one is put in its place before
  // other tests run.
  InstallProgramDescription({});
}

}  // namespace
