/*
 * Drives the play screen frame by frame against a recording fake and checks both the shared game
 * variables and the calls the fake received. Tests start from InitGame, usually through
 * StartQuietGame, then write enemies, shots or key holds into place and call MainGameFrame. The
 * order matters, since InitGame gives several of these variables a new game's values and would
 * undo what was set before it. Drawing is read back per frame with BatchesOfFrame, where
 * fake.frame - 1 is the frame just finished, and sounds are counted by slot.
 */
#include "game/play_loop.h"

#include <cmath>

#include "game/game_state.h"
#include "game/game_testsupport.h"

namespace {

class PlayTest : public GameTest {
 protected:
  // A game in progress at level 1 with no spawn due and nothing on screen.
  void StartQuietGame() {
    GameState = 1;
    SoundOn = 1;
    InitGame();
    // These values must follow InitGame, whose own settings bring a level-up on the first frame
    // and an enemy on the 29th. With the timer at 1000, no test here runs long enough to meet a
    // spawn it did not ask for.
    Level = 1;
    SpawnInterval = 28;
    SpawnTimer = 1000;
    LevelUpTimer = 0;
    // Drops the music call InitGame made, so a test counts just the calls of its own frames.
    fake.ClearRecords();
  }
  void PlaceEnemy(int slot, double kind, double x, double y, double radius, double dx = 0, double dy = 0) {
    At(EnemyKind, slot) = kind;
    At(EnemyX, slot) = x;
    At(EnemyY, slot) = y;
    At(EnemyRadius, slot) = radius;
    At(EnemyDX, slot) = dx;
    At(EnemyDY, slot) = dy;
  }
  // A shot that reaches the point this frame (it moves before the next frame's test).
  void PlaceShotOn(int slot, double x, double y) {
    At(ShotActive, slot) = 1;
    At(ShotX, slot) = x;
    At(ShotY, slot) = y;
    At(ShotDX, slot) = 0;
    At(ShotDY, slot) = 0;
  }
  // Matches on the first number of the recorded call. GameStartUp loads the slots as 1 shoot, 2
  // pickup, 3 hit, 4 explode and 5 hurt.
  int SoundsOf(int slot) {
    int n = 0;
    for (const RecordedCall& c : fake.CallsNamed("PlaySoundSlot")) n += c.numbers[0] == slot ? 1 : 0;
    return n;
  }
};

TEST_F(PlayTest, NewGameStartsTheMusicAndLevelsUpOnItsFirstFrame) {
  GameState = 1;
  SoundOn = 1;
  // Neither this nor the angle below is a starting value, so a reset inside InitGame would show up
  // in the checks.
  NextShot = 17;
  RotationAngle = -45;
  InitGame();
  EXPECT_EQ(GameState, 2);
  EXPECT_EQ(PlayerX, 320);
  EXPECT_EQ(PlayerY, 352);
  EXPECT_EQ(NextShot, 17);  // carried over from the last game
  EXPECT_EQ(RotationAngle, -45);
  ASSERT_EQ(fake.CallsNamed("PlayMusic").size(), 1u);
  EXPECT_EQ(fake.CallsNamed("PlayMusic")[0].text, "music.mp3");
  EXPECT_EQ(fake.CallsNamed("PlayMusic")[0].numbers[0], 1);
  for (int i = 0; i < kStarCount; ++i) {
    ASSERT_GE(At(StarSpeed, i), 4);
    ASSERT_LE(At(StarSpeed, i), 8);
    ASSERT_LE(At(StarX, i), 640);
  }

  int firstEnemyFrame = -1;
  for (int f = 0; f < 40 && firstEnemyFrame < 0; ++f) {
    MainGameFrame();
    if (f == 0) {
      EXPECT_EQ(Level, 1);
      std::vector<RecordedText> t = fake.TextsOfFrame(0);
      ASSERT_GE(t.size(), 3u);
      EXPECT_EQ(t[0].text, "LEVEL UP");
      // Centred at 16 pixels a character: 8 letters are 128 wide, and 320 - 64 = 256.
      EXPECT_EQ(t[0].x, 256);
      EXPECT_EQ(t[0].y, 208);
      EXPECT_EQ(t[1].text, "PENTAGON");
      EXPECT_EQ(t[1].x, 320 - 64);
      EXPECT_EQ(t[1].y, 240);
      EXPECT_EQ(t[2].text, "0");
      EXPECT_EQ(t[2].x, 312);
      EXPECT_EQ(t[2].y, 16);
    }
    for (int i = 0; i < kEnemyCount; ++i)
      if (At(EnemyKind, i) > 0 && firstEnemyFrame < 0) firstEnemyFrame = f + 1;
  }
  // Frames are counted from 1 here, so the pass with f = 28 gives 29. The outer loop stops at that
  // pass, which leaves exactly 29 turns of one degree: -45 - 29 = -74.
  EXPECT_EQ(firstEnemyFrame, 29);
  EXPECT_EQ(RotationAngle, -45 - 29);
}

TEST_F(PlayTest, FrameDrawsBackdropStarsShipAndTurnsTheAngle) {
  StartQuietGame();
  // A huge angle must come back within one turn in a single frame, not by one step of 360 per
  // frame.
  RotationAngle = -1e7;
  MainGameFrame();
  EXPECT_GT(RotationAngle, -360);
  EXPECT_LT(RotationAngle, 360);
  std::vector<RecordedBatch> b = fake.BatchesOfFrame(0);
  // Backdrop, 101 stars, the glow and the ship.
  ASSERT_EQ(b.size(), 1u + 101 + 1 + 1);
  EXPECT_EQ(b[0].sprite, kBlankSprite);
  EXPECT_EQ(b[0].vertices[0].colour, 0);
  EXPECT_EQ(b[1].alpha, 0.9);
  // Batch 0 is the backdrop, 1 to 101 the stars, 102 the glow, so the ship is 103. Its left edge
  // is 32 short of PlayerX: 320 - 32 = 288.
  EXPECT_EQ(b[103].sprite, kShipSprite);
  EXPECT_EQ(b[103].vertices[0].x, 288);
  EXPECT_EQ(b[103].vertices[2].ty, 64);
  // Blending is off again before the score.
  EXPECT_EQ(fake.CallsNamed("SetAlphaMode").back().numbers[0], 0);
}

TEST_F(PlayTest, VolleyWrapsTheShotRing) {
  StartQuietGame();
  PlayerPower = 5;
  NextShot = 62;
  FireVolley();
  // Each row holds the slot, the x offset from the ship, then the x and y speed. Starting at 62,
  // the five shots take 62, 63, 0, 1 and 2, so the next free slot is 3.
  const double want[5][4] = {{62, 0, 0, -16}, {63, -16, -4, -16}, {0, 16, 4, -16}, {1, -16, -16, -4}, {2, 16, 16, -4}};
  for (const auto& w : want) {
    EXPECT_EQ(At(ShotActive, w[0]), 1) << w[0];
    EXPECT_EQ(At(ShotX, w[0]), PlayerX + w[1]) << w[0];
    EXPECT_EQ(At(ShotDX, w[0]), w[2]) << w[0];
    EXPECT_EQ(At(ShotDY, w[0]), w[3]) << w[0];
  }
  EXPECT_EQ(NextShot, 3);
  ASSERT_EQ(SoundsOf(1), 1);
  EXPECT_EQ(fake.CallsNamed("PlaySoundSlot")[0].numbers[2], 0.3);
  // Power 0 (exploding) fires nothing and is silent.
  fake.ClearRecords();
  PlayerPower = 0;
  FireVolley();
  EXPECT_EQ(NextShot, 3);
  EXPECT_EQ(SoundsOf(1), 0);
}

TEST_F(PlayTest, HeldFireShootsOnceAndPairedKeysMoveOnce) {
  StartQuietGame();
  PlayerSpeed = 8;
  // The end frame of a hold is not included: 0 to 5 covers frames 0 to 4, and 0 to 2 covers two
  // frames.
  fake.HoldKeyFrames(kKeySpace, 0, 5);
  fake.HoldKeyFrames(kKeyW, 0, 2);
  fake.HoldKeyFrames(kKeyUpArrow, 0, 2);
  for (int f = 0; f < 5; ++f) MainGameFrame();
  EXPECT_EQ(SoundsOf(1), 1);
  EXPECT_EQ(KeyFire, 2);
  EXPECT_EQ(PlayerY, 352 - 16);  // two frames at 8, not four
}

TEST_F(PlayTest, TheShipStopsAtTheEdges) {
  StartQuietGame();
  // One step overshoots the whole screen, so the ship must land exactly on the limit: 32 from each
  // edge, hence 608 and 448 on the far sides.
  PlayerSpeed = 1000;
  for (int32_t key : {kKeyW, kKeyA}) fake.HoldKeyFrames(key, 0, 1);
  MainGameFrame();
  EXPECT_EQ(PlayerX, 32);
  EXPECT_EQ(PlayerY, 32);
  for (int32_t key : {kKeyDownArrow, kKeyRightArrow}) fake.HoldKeyFrames(key, 1, 2);
  MainGameFrame();
  EXPECT_EQ(PlayerX, 608);
  EXPECT_EQ(PlayerY, 448);
}

TEST_F(PlayTest, HitsGrowBurstAndLeaveAPickup) {
  StartQuietGame();
  PlaceEnemy(10, kKindYellow, 100, 100, 16);
  PlaceEnemy(11, kKindRed, 300, 100, 16);
  PlaceEnemy(12, kKindBlue, 500, 100, 64);
  for (int hit = 1; hit <= 5; ++hit) {
    // A shot is used up by its hit, so each round needs new ones.
    PlaceShotOn(0, 100, 100);
    PlaceShotOn(1, 300, 100);
    PlaceShotOn(2, 500, 100);
    MainGameFrame();
    if (hit < 5) {
      // Yellow grows 16 per hit, through 32, 48, 64 and 80; the fifth hit bursts it and the pickup
      // starts again at 16.
      EXPECT_EQ(At(EnemyRadius, 10), 16 + 16 * hit);
      EXPECT_EQ(At(EnemyKind, 11), kKindRed);
    }
    EXPECT_EQ(At(ShotActive, 0), 0);
  }
  EXPECT_EQ(At(EnemyKind, 10), kKindPickup);
  EXPECT_EQ(At(EnemyRadius, 10), 16);
  EXPECT_EQ(At(EnemyKind, 11), kKindNone);
  EXPECT_EQ(At(EnemyKind, 12), kKindBlue);
  EXPECT_EQ(At(EnemyRadius, 12), 64);
  // Yellow and red each bring 10 for each of five hits and 1000 for the burst, 1050 together. Blue
  // takes its shots with a hit sound but gives no points, so the total is 2100.
  EXPECT_EQ(Score, 2 * (4 * 10 + 10 + 1000));
  EXPECT_EQ(SoundsOf(3), 15);
  EXPECT_EQ(SoundsOf(4), 2);
  // Read after the burst rather than assumed to be 100, so the check covers just the pickup's fall
  // of 4 in one frame.
  double y = At(EnemyY, 10);
  MainGameFrame();
  EXPECT_EQ(At(EnemyY, 10), y + 4);
  EXPECT_EQ(At(EnemyX, 10), 100);
  // The pickup is drawn green.
  bool green = false;
  for (const RecordedBatch& b : fake.BatchesOfFrame(fake.frame - 1))
    green |= b.vertices[0].colour == 0xFF00 && b.vertices[0].x == 100;
  EXPECT_TRUE(green);
}

TEST_F(PlayTest, PickupsRaisePowerOrScoreAtFive) {
  StartQuietGame();
  for (double power : {1.0, 5.0}) {
    PlayerPower = power;
    Score = 0;
    PlaceEnemy(3, kKindPickup, PlayerX, PlayerY - 40, 16, 0, 4);
    MainGameFrame();
    EXPECT_EQ(At(EnemyKind, 3), kKindNone);
    // Below five a pickup adds one power and no points; at five the power stays and 1000 points
    // come instead.
    EXPECT_EQ(PlayerPower, power < 5 ? power + 1 : 5);
    EXPECT_EQ(Score, power < 5 ? 0 : 1000);
  }
  EXPECT_EQ(SoundsOf(2), 2);
}

TEST_F(PlayTest, LastHitExplodesAndEndsTheGameOnThe41stFrame) {
  StartQuietGame();
  PlayerPower = 1;
  PlaceEnemy(5, kKindRed, PlayerX, PlayerY, 16);
  MainGameFrame();
  EXPECT_EQ(PlayerPower, 0);
  EXPECT_EQ(PlayerSpeed, 0);
  EXPECT_EQ(At(EnemyKind, 5), kKindNone);
  EXPECT_EQ(fake.BatchesOfFrame(0)[0].vertices[0].colour, 0xFF);  // the red flash of the hit
  EXPECT_EQ(SoundsOf(4), 1);
  EXPECT_EQ(SoundsOf(5), 0);
  int frames = 0;
  std::vector<double> flashes;
  // The limit of 100 keeps a game that fails to end from hanging the test.
  while (GameState == 2 && frames < 100) {
    MainGameFrame();
    ++frames;
    if (fake.BatchesOfFrame(fake.frame - 1)[0].vertices[0].colour == 0xFF) flashes.push_back(PlayerSpeed);
  }
  EXPECT_EQ(frames, 41);
  EXPECT_EQ(GameState, 3);
  // With power at 0, PlayerSpeed serves as the clock of the explosion. It starts at 0 on the hit
  // and gains 16 a frame, so 41 frames give 656, and the flashes at 48 and 96 are three frames
  // apart.
  EXPECT_EQ(PlayerSpeed, 656);
  ASSERT_GE(flashes.size(), 3u);
  EXPECT_EQ(flashes[0], 48);
  EXPECT_EQ(flashes[1], 96);
  // Eight explosion pieces instead of the ship.
  std::vector<RecordedBatch> b = fake.BatchesOfFrame(fake.frame - 1);
  EXPECT_EQ(b.size(), 1u + 101 + 8);
}

TEST_F(PlayTest, ContactWithABlueCostsPowerAndHurts) {
  StartQuietGame();
  PlayerPower = 3;
  // The centres are 70 apart, more than the enemy's radius of 64, so contact must reach beyond
  // that radius.
  PlaceEnemy(7, kKindBlue, PlayerX, PlayerY - 70, 64);
  MainGameFrame();
  EXPECT_EQ(PlayerPower, 2);
  EXPECT_EQ(At(EnemyKind, 7), kKindNone);
  EXPECT_EQ(SoundsOf(5), 1);
  EXPECT_EQ(fake.BatchesOfFrame(0)[0].vertices[0].colour, 0xFF);
}

TEST_F(PlayTest, EnemiesBounceOffTheWallsByTheirRadius) {
  StartQuietGame();
  // 70 - 20 = 50 is inside the wall, so the enemy is put back at its radius, 80, with its speed
  // reversed. On the right, 650 becomes 640 - 16 = 624.
  PlaceEnemy(0, kKindRed, 70, 100, 80, -20, 0);
  PlaceEnemy(1, kKindRed, 630, 100, 16, 20, 0);
  PlaceEnemy(2, kKindBlue, 300, 600, 64, 0, 1);
  MainGameFrame();
  EXPECT_EQ(At(EnemyX, 0), 80);
  EXPECT_EQ(At(EnemyDX, 0), 20);
  EXPECT_EQ(At(EnemyX, 1), 624);
  EXPECT_EQ(At(EnemyDX, 1), -20);
  EXPECT_EQ(At(EnemyKind, 2), kKindNone);  // below 480 + radius
}

TEST_F(PlayTest, SpawnsFillTheRingAndChooseKinds) {
  StartQuietGame();
  NextEnemy = 127;
  SpawnInterval = 5;
  int kinds[4] = {};
  for (int i = 0; i < 3000; ++i) {
    SpawnEnemy();
    // The first spawn goes into slot 127 and the ring wraps, so spawn i lands in slot i - 1,
    // modulo 128.
    double k = At(EnemyKind, i == 0 ? 127 : (i - 1) % 128);
    kinds[int(k)]++;
  }
  EXPECT_EQ(SpawnTimer, 5);
  // The three shares add up to one. At 3000 spawns a tolerance of 0.04 is over four standard
  // deviations, so chance alone will hardly fail it.
  EXPECT_NEAR(kinds[3] / 3000.0, 0.2, 0.04);
  EXPECT_NEAR(kinds[2] / 3000.0, 2.0 / 15, 0.04);
  EXPECT_NEAR(kinds[1] / 3000.0, 2.0 / 3, 0.04);
}

TEST_F(PlayTest, KeyOneGivesUpWithoutTheNameEntry) {
  StartQuietGame();
  Score = 999999;
  fake.HoldKeyFrames(kKeyDigit1, 0, 3);
  MainGame();
  // Giving up leads straight to the title state 0, where a lost ship leaves 3.
  EXPECT_EQ(GameState, 0);
  EXPECT_EQ(fake.CallsNamed("PlayMusic").back().text, "null.mp3");
  EXPECT_FALSE(fake.CallsNamed("StopMusic").empty());
  EXPECT_EQ(fake.frame, 3 + 1 + 1);  // the wait's frames, the silencing frame, the frame itself
}

TEST_F(PlayTest, KeyFiveTogglesTheSoundOncePerPress) {
  StartQuietGame();
  // Two presses with frame 3 released between them: the first turns the sound off, the second on
  // again. Frames 1 and 2 of the hold must not toggle it.
  fake.HoldKeyFrames(kKeyDigit5, 0, 3);
  fake.HoldKeyFrames(kKeyDigit5, 4, 5);
  for (int f = 0; f < 5; ++f) MainGameFrame();
  EXPECT_EQ(SoundOn, 1);
  std::vector<RecordedCall> music = fake.CallsNamed("PlayMusic");
  ASSERT_EQ(music.size(), 2u);
  EXPECT_EQ(music[0].text, "null.mp3");
  EXPECT_EQ(music[1].text, "music.mp3");
  // With the sound off nothing plays.
  SoundOn = 0;
  fake.ClearRecords();
  PlayerPower = 1;
  FireVolley();
  EXPECT_EQ(SoundsOf(1), 0);
}

}  // namespace
