/*
 * Runs the game proper, one frame at a time. InitGame answers GameState 1 by resetting the field
 * and moving to 2; MainGame then repeats MainGameFrame until a quit sets 0 or a finished explosion
 * sets 3. A frame handles keys, then the ship, firing, spawning, enemies and shots, and draws
 * last. Two globals change meaning: ScratchNumber is the pause flag first and the red-flash flag
 * later, and PlayerSpeed becomes the blast's radius once PlayerPower is 0.
 */
#include "game/play_loop.h"

#include <cmath>

#include "game/game_commands.h"
#include "game/game_state.h"
#include "game/level_polygons.h"
#include "game/pause_game_over.h"
#include "runtime/math_functions.h"
#include "runtime/number_text.h"
#include "runtime/random_numbers.h"

namespace {

constexpr int32_t kShootSound = 1, kPickupSound = 2, kHitSound = 3, kExplodeSound = 4, kHurtSound = 5;

void PlaySound(int32_t slot, double volume) {
  if (SoundOn == 1) Cmd().PlaySoundSlot(slot, 0, volume);
}

int32_t RandomBrightColour() {
  int32_t r = RandomInt(127) + 128;
  int32_t g = RandomInt(127) + 128;
  int32_t b = RandomInt(127) + 128;
  return RgbColour(r, g, b);
}

int32_t KindColour(double kind) {
  if (kind == kKindRed) return RgbColour(255, 0, 0);
  if (kind == kKindYellow) return RgbColour(255, 255, 0);
  if (kind == kKindBlue) return RgbColour(0, 0, 255);
  return RgbColour(0, 255, 0);
}

// Waiting for the release keeps one press from acting again in the next frame or in the pause
// loop.
void WaitForReleaseShowing(int32_t key) {
  GameCommands& cmd = Cmd();
  while (cmd.KeyState(key)) cmd.ShowScreen();
}

// UpdateKeyState skips its second query for a negative key.
constexpr int32_t kNoSecondKey = -1;

// 0 up, 1 pressed this frame, 2 held.
void UpdateKeyState(double& state, int32_t first, int32_t second) {
  GameCommands& cmd = Cmd();
  bool down = cmd.KeyState(first) != 0;
  if (!down && second >= 0) down = cmd.KeyState(second) != 0;
  if (!down)
    state = 0;
  else
    state = state == 0 ? 1 : 2;
}

void AddShot(double offset, double dx, double dy) {
  At(ShotActive, NextShot) = 1;
  At(ShotX, NextShot) = PlayerX + offset;
  At(ShotY, NextShot) = PlayerY;
  At(ShotDX, NextShot) = dx;
  At(ShotDY, NextShot) = dy;
  NextShot = NextShot + 1;
  // The slots form a ring: after 63 comes 0, and a shot still flying in the reused slot is
  // replaced.
  if (NextShot == 64) NextShot = 0;
}

void DrawBackdrop(int32_t colour) {
  GameCommands& cmd = Cmd();
  cmd.BeginPolygon(kBlankSprite, 0);
  cmd.AddPolygonVertex(0, 0, 1, 1, colour);
  cmd.AddPolygonVertex(0, 480, 1, 1, colour);
  cmd.AddPolygonVertex(640, 480, 1, 1, colour);
  cmd.AddPolygonVertex(640, 0, 1, 1, colour);
  cmd.EndPolygon();
}

// Takes one enemy through shots, pickup, collision with the ship and movement, in that order. Each
// stage tests kind again, so an enemy shot down in this frame can no longer hurt the ship.
void UpdateEnemy(int32_t i) {
  double& kind = At(EnemyKind, i);
  double& radius = At(EnemyRadius, i);
  double& x = At(EnemyX, i);
  double& y = At(EnemyY, i);
  for (int32_t j = 0; j < kShotCount; ++j) {
    // Tested on every pass because a hit can turn the enemy into a pickup or remove it; the
    // remaining shots then fly on.
    if (!(kind == kKindRed || kind == kKindYellow || kind == kKindBlue)) break;
    if (At(ShotActive, j) != 1) continue;
    if (CirclesOverlap(x, y, radius, At(ShotX, j), At(ShotY, j), 8) == 0) continue;
    // Red and yellow grow with each hit, from 16 through 32, 48, 64 and 80 to 96, so the fifth hit
    // destroys them for 5 * 10 + 1000 = 1050 points. A blue one stays at its radius of 64, never
    // passes 80, and just absorbs shots.
    if (kind < kKindBlue) {
      radius = radius + 16;
      Score = Score + 10;
    }
    PlaySound(kHitSound, 0.5);
    At(ShotActive, j) = 0;
    if (radius > 80) {
      Score = Score + 1000;
      PlaySound(kExplodeSound, 1.0);
      // A destroyed yellow enemy stays in its slot as a pickup that falls straight down.
      if (kind == kKindYellow) {
        kind = kKindPickup;
        At(EnemyDX, i) = 0;
        At(EnemyDY, i) = 4;
        radius = 16;
      } else {
        kind = kKindNone;
      }
    }
  }
  if (!(kind > 0)) return;
  // The ship collects with a radius of 32 but is hurt only within 16, so pickups are easier to
  // touch than enemies.
  if (CirclesOverlap(x, y, radius, PlayerX, PlayerY, 32) != 0 && kind == kKindPickup) {
    if (PlayerPower >= 5)
      Score = Score + 1000;
    else
      PlayerPower = PlayerPower + 1;
    PlaySound(kPickupSound, 1.0);
    kind = kKindNone;
  }
  if (PlayerPower > 0 && (kind == kKindRed || kind == kKindYellow || kind == kKindBlue) &&
      CirclesOverlap(x, y, radius, PlayerX, PlayerY, 16) != 0) {
    PlayerPower = PlayerPower - 1;
    if (PlayerPower == 0) {
      // From here on the value grows by 16 a frame and measures the explosion.
      PlayerSpeed = 0;
      PlaySound(kExplodeSound, 1.0);
    }
    ScratchNumber = 1;
    kind = kKindNone;
  }
  if (kind > 0) {
    x = x + At(EnemyDX, i);
    y = y + At(EnemyDY, i);
    if (x < radius) {
      // Setting x back to the edge keeps the enemy from counting as outside again and reversing
      // twice.
      x = radius;
      At(EnemyDX, i) = -At(EnemyDX, i);
    }
    if (x > 640 - radius) {
      x = 640 - radius;
      At(EnemyDX, i) = -At(EnemyDX, i);
    }
    if (y > 480 + radius) kind = kKindNone;
  }
}

}  // namespace

void InitGame() {
  while (GameState == 1) {
    PlayerX = 320;
    PlayerY = 352;
    SpawnTimer = 30;
    SpawnInterval = 30;
    PlayerSpeed = 8;
    PlayerPower = 1;
    Score = 0;
    // Level 0 lasts only until the first frame, where a score of 0 already meets 0 * 20000 and
    // raises it to 1.
    Level = 0;
    for (int32_t i = 0; i < kStarCount; ++i) {
      At(StarX, i) = RandomInt(640);
      At(StarY, i) = RandomInt(480);
      At(StarSpeed, i) = RandomInt(4) + 4;
    }
    for (int32_t i = 0; i < kEnemyCount; ++i) At(EnemyKind, i) = kKindNone;
    for (int32_t i = 0; i < kShotCount; ++i) At(ShotActive, i) = 0;
    GameState = 2;
    if (SoundOn == 1) Cmd().PlayMusic(EngineString("music.mp3"), 1);
  }
}

void FireVolley() {
  // Any other power (0 while exploding) fires nothing.
  if (PlayerPower == 1) {
    AddShot(0, 0, -16);
  } else if (PlayerPower == 2) {
    AddShot(-16, 0, -16);
    AddShot(16, 0, -16);
  } else if (PlayerPower == 3) {
    AddShot(0, 0, -16);
    AddShot(-16, -4, -16);
    AddShot(16, 4, -16);
  } else if (PlayerPower == 4) {
    AddShot(-16, 0, -16);
    AddShot(16, 0, -16);
    AddShot(-16, -16, -4);
    AddShot(16, 16, -4);
  } else if (PlayerPower == 5) {
    // The strongest volley joins the three shots of power 3 with the two flat diagonal ones of
    // power 4.
    AddShot(0, 0, -16);
    AddShot(-16, -4, -16);
    AddShot(16, 4, -16);
    AddShot(-16, -16, -4);
    AddShot(16, 16, -4);
  }
  if (PlayerPower > 0) PlaySound(kShootSound, 0.3);
}

void SpawnEnemy() {
  At(EnemyX, NextEnemy) = RandomInt(512) + 64;
  // Even the largest new enemy, of radius 64, starts fully above the screen.
  At(EnemyY, NextEnemy) = -64;
  At(EnemyDX, NextEnemy) = RandomInt(6) - 3;
  At(EnemyDY, NextEnemy) = RandomInt(2) + 3;
  At(EnemyRadius, NextEnemy) = 16;
  At(EnemyKind, NextEnemy) = kKindRed;
  if (RandomInt(5) == 1) At(EnemyKind, NextEnemy) = kKindYellow;
  // This roll comes last, so blue replaces a yellow chosen just before.
  if (RandomInt(4) == 1) {
    At(EnemyKind, NextEnemy) = kKindBlue;
    At(EnemyRadius, NextEnemy) = 64;
  }
  NextEnemy = NextEnemy + 1;
  if (NextEnemy == 128) NextEnemy = 0;
  SpawnTimer = SpawnInterval;
}

void MainGameFrame() {
  GameCommands& cmd = Cmd();
  // 1: back to the title.
  if (cmd.KeyState(kKeyDigit1)) {
    WaitForReleaseShowing(kKeyDigit1);
    cmd.PlayMusic(EngineString("null.mp3"), 0);
    cmd.ShowScreen();
    cmd.StopAllSounds();
    cmd.StopMusic();
    // The rest of the frame still runs; MainGame sees the new state when it returns.
    GameState = 0;
  }
  // 0: pause.
  if (cmd.KeyState(kKeyDigit0)) {
    cmd.PlayMusic(EngineString("null.mp3"), 1);
    cmd.StopAllSounds();
    WaitForReleaseShowing(kKeyDigit0);
    // PauseGame loops only while this is 1.
    ScratchNumber = 1;
    PauseGame();
  }
  // 5: sound on and off, once per press.
  if (cmd.KeyState(kKeyDigit5)) {
    if (HeldKey5 == 0) {
      if (SoundOn != 0) {
        SoundOn = 0;
        SilenceSoundAndMusic(0);
      } else {
        SoundOn = 1;
        cmd.PlayMusic(EngineString("music.mp3"), 1);
      }
    }
    HeldKey5 = 1;
  } else {
    HeldKey5 = 0;
  }

  UpdateKeyState(KeyUp, kKeyW, kKeyUpArrow);
  UpdateKeyState(KeyDown, kKeyS, kKeyDownArrow);
  UpdateKeyState(KeyLeft, kKeyA, kKeyLeftArrow);
  UpdateKeyState(KeyRight, kKeyD, kKeyRightArrow);
  UpdateKeyState(KeyFire, kKeySpace, kNoSecondKey);

  if (PlayerPower <= 0) {
    PlayerSpeed = PlayerSpeed + 16;
  } else {
    // The limits keep the 64-pixel ship on the screen: 480 - 32 = 448 and 640 - 32 = 608.
    if (KeyUp > 0) PlayerY = MaxDouble(PlayerY - PlayerSpeed, 32);
    if (KeyDown > 0) PlayerY = MinDouble(PlayerY + PlayerSpeed, 448);
    if (KeyLeft > 0) PlayerX = MaxDouble(PlayerX - PlayerSpeed, 32);
    if (KeyRight > 0) PlayerX = MinDouble(PlayerX + PlayerSpeed, 608);
  }

  // State 1 lasts one frame, so holding the key fires a single volley.
  if (KeyFire == 1) FireVolley();

  // Level 1 ends at 20000 points and level 2 at 40000. The spawn interval shrinks from 28 at level
  // 1 to 0 at level 15, where an enemy appears every frame.
  if (Score >= Level * 20000) {
    if (Level < 15) Level = Level + 1;
    LevelUpTimer = 90;
    SpawnInterval = 30 - 2 * Level;
    SpawnTimer = SpawnInterval;
  }
  if (SpawnTimer <= 0)
    SpawnEnemy();
  else
    SpawnTimer = SpawnTimer - 1;

  // Clears what a pause may have left; from here the flag means that this frame flashes red.
  ScratchNumber = 0;
  for (int32_t i = 0; i < kEnemyCount; ++i)
    if (At(EnemyKind, i) > 0) UpdateEnemy(i);

  // Shots move after the enemies were tested, so hits are judged at the positions before this
  // step.
  for (int32_t j = 0; j < kShotCount; ++j) {
    if (At(ShotActive, j) != 1) continue;
    double& x = At(ShotX, j);
    double& y = At(ShotY, j);
    x = x + At(ShotDX, j);
    y = y + At(ShotDY, j);
    if (x < -4 || x > 644 || y < -4 || y > 480) At(ShotActive, j) = 0;
  }

  // The speed grows in steps of 16, so the remainder is 0 at 0, 48, 96 and so on: the backdrop
  // flashes every third frame.
  if (PlayerPower == 0 && IntModulo(SaturateToInt32(PlayerSpeed), 3) == 0) ScratchNumber = 1;

  int32_t backdrop = kBlack;
  if (ScratchNumber != 0) {
    if (PlayerPower > 0) PlaySound(kHurtSound, 1.0);
    backdrop = RgbColour(255, 0, 0);
  }
  DrawBackdrop(backdrop);

  cmd.SetAlphaMode(0.9);
  for (int32_t i = 0; i <= 100; ++i) {
    double& y = At(StarY, i);
    y = y + At(StarSpeed, i);
    if (y > 488) {
      At(StarX, i) = RandomInt(640);
      y = 0;
      At(StarSpeed, i) = RandomInt(4) + 4;
    }
    DrawLevelPolygon(At(StarX, i), y, 2, 2, RandomBrightColour());
  }

  if (PlayerPower <= 0) {
    // Eight pieces fly outwards from the ship and shrink as they go: 16 in size at a distance of
    // 320, 0 at 640.
    double s = PlayerSpeed;
    static const int8_t kPieces[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    for (const auto& p : kPieces)
      DrawLevelPolygon(PlayerX + p[0] * s, PlayerY + p[1] * s, 32 - s / 20, 32 - s / 20, RandomBrightColour());
  } else {
    DrawLevelPolygon(PlayerX, PlayerY, 16, 16, RandomBrightColour());
    cmd.BeginPolygon(kShipSprite, 0);
    cmd.AddPolygonVertex(PlayerX - 32, PlayerY - 32, 0, 0, kWhite);
    cmd.AddPolygonVertex(PlayerX - 32, PlayerY + 32, 0, 64, kWhite);
    cmd.AddPolygonVertex(PlayerX + 32, PlayerY + 32, 64, 64, kWhite);
    cmd.AddPolygonVertex(PlayerX + 32, PlayerY - 32, 64, 0, kWhite);
    cmd.EndPolygon();
  }

  for (int32_t i = 0; i < kEnemyCount; ++i) {
    double kind = At(EnemyKind, i);
    if (kind == kKindRed || kind == kKindYellow || kind == kKindBlue || kind == kKindPickup)
      DrawLevelPolygon(At(EnemyX, i), At(EnemyY, i), At(EnemyRadius, i), At(EnemyRadius, i), KindColour(kind));
  }
  for (int32_t j = 0; j < kShotCount; ++j)
    if (At(ShotActive, j) == 1) DrawLevelPolygon(At(ShotX, j), At(ShotY, j), 8, 8, kWhite);

  if (LevelUpTimer > 0) {
    LevelUpTimer = LevelUpTimer - 1;
    cmd.PrintText(EngineString("LEVEL UP"), 256, 208, 0);
    // Level is at least 1 here, because the level check earlier in the frame has already raised it
    // from 0.
    const EngineString& name = At(LevelNames, Level - 1);
    cmd.PrintText(name, 320 - 8 * name.length, 240, 0);
  }

  cmd.SetAlphaMode(0);
  cmd.PrintText(EngineString::FromDouble(Score), 320 - 8 * NumberTextLength(Score), 16, 0);

  // Kept within one turn: the fast sine holds only below 11796480 degrees, and the
  // remainder moves the turn by at most 2 of its 65536 units.
  RotationAngle = std::fmod(RotationAngle - Level, 360.0);
  cmd.ShowScreen();
  // Growing by 16 a frame, the blast passes 640 in its 41st frame, at 656.
  if (PlayerPower == 0 && PlayerSpeed > 640) GameState = 3;
}

void MainGame() {
  while (GameState == 2) MainGameFrame();
}
