/*
 * Gives the game's globals their storage and holds the routines that fill, empty and silence that
 * shared state. The arrays start without elements, so DimensionHighScoreTables and
 * DimensionObjectArrays have to run before At reads one. ResetGameGlobals undoes both, which is
 * why the test fixture calls it first and the two dimensioning functions after it.
 */
#include "game/game_state.h"

#include "game/game_commands.h"

double GameState = 0;
double QuitRequested = 0;
double SoundOn = 0;
double ScratchNumber = 0;
double LoopCounter = 0;
double TitleRow = 0;

double Score = 0;
double Level = 0;
double LevelUpTimer = 0;
double PlayerX = 0, PlayerY = 0;
double PlayerSpeed = 0;
double PlayerPower = 0;
double RotationAngle = 0;
double SpawnInterval = 0, SpawnTimer = 0;
double NextEnemy = 0, NextShot = 0;
double KeyFire = 0, KeyRight = 0, KeyLeft = 0, KeyDown = 0, KeyUp = 0;
double HeldKey0 = 0, HeldKey5 = 0, HeldKey1 = 0;

NumberArray LocalScores;
StringArray LocalNames;
NumberArray LocalSent;
NumberArray GlobalScores;
StringArray GlobalNames;
EngineArray<GlobalScoreRecord> OnlineScoreRecords;
int32_t OnlineOk = 0;
double RefreshNeeded = 0;
EngineString LocalScoreFile;
EngineString LineText;
EngineString TypedName;
EngineString TypedChar;

NumberArray ShotX, ShotY, ShotDX, ShotDY, ShotActive;
NumberArray EnemyX, EnemyY, EnemyDX, EnemyDY, EnemyKind, EnemyRadius;
NumberArray StarX, StarY, StarSpeed;
StringArray LevelNames;

namespace {
const char* const kLevelNameTexts[kLevelNameCount] = {
    "PENTAGON",     "HEXAGON",      "HEPTAGON",     "OCTAGON",      "ENNEAGON",     "DECAGON",
    "HENDECGON",    "DODECAGON",    "TRISKAIDECAGON", "TETRADECAGON", "PENTADECAGON", "HEXADECAGON",
    "HEPTADECAGON", "OCTADECAGON",  "ENNEADECAGON", "ICOSAGON",
};
}  // namespace

void DimensionHighScoreTables() {
  DimNumberArray(LocalScores, 10);
  DimStringArray(LocalNames, 10);
  DimNumberArray(LocalSent, 10);
  DimNumberArray(GlobalScores, 10);
  DimStringArray(GlobalNames, 10);
  // The file name is set here and blanked by ResetGameGlobals, so reading or saving the table has
  // to come after this call.
  LocalScoreFile = "mellowfin.ini";
  DimRecordArray(OnlineScoreRecords, 1);
}

void DimensionObjectArrays() {
  // The list holds addresses, so the loop dimensions the globals themselves and not copies.
  for (NumberArray* a : {&ShotX, &ShotY, &ShotDX, &ShotDY, &ShotActive}) DimNumberArray(*a, kShotCount);
  for (NumberArray* a : {&EnemyX, &EnemyY, &EnemyDX, &EnemyDY, &EnemyKind, &EnemyRadius})
    DimNumberArray(*a, kEnemyCount);
  for (NumberArray* a : {&StarX, &StarY, &StarSpeed}) DimNumberArray(*a, kStarCount);
  DimStringArray(LevelNames, kLevelNameCount);
  // kLevelNameCount sizes the text table, the array and this loop; raised without a new text, it
  // would leave a null pointer at the table's end.
  for (int32_t i = 0; i < kLevelNameCount; ++i) At(LevelNames, i) = kLevelNameTexts[i];
}

void ResetGameGlobals() {
  // A new global needs a place in one of these lists, or its value carries over from one test to
  // the next.
  for (double* v : {&GameState, &QuitRequested, &SoundOn, &ScratchNumber, &LoopCounter, &TitleRow, &Score, &Level,
                    &LevelUpTimer, &PlayerX, &PlayerY, &PlayerSpeed, &PlayerPower, &RotationAngle, &SpawnInterval,
                    &SpawnTimer, &NextEnemy, &NextShot, &KeyFire, &KeyRight, &KeyLeft, &KeyDown, &KeyUp, &HeldKey0,
                    &HeldKey5, &HeldKey1, &RefreshNeeded})
    *v = 0;
  OnlineOk = 0;
  for (EngineString* s : {&LocalScoreFile, &LineText, &TypedName, &TypedChar}) *s = "";
  for (NumberArray* a : {&LocalScores, &LocalSent, &GlobalScores, &ShotX, &ShotY, &ShotDX, &ShotDY, &ShotActive,
                         &EnemyX, &EnemyY, &EnemyDX, &EnemyDY, &EnemyKind, &EnemyRadius, &StarX, &StarY, &StarSpeed})
    a->Release();
  for (StringArray* a : {&LocalNames, &GlobalNames, &LevelNames}) a->Release();
  OnlineScoreRecords.Release();
}

void SilenceSoundAndMusic(int32_t loopNull) {
  GameCommands& cmd = Cmd();
  // The game-over test checks these three calls by position, so their order has to stay.
  cmd.PlayMusic(EngineString("null.mp3"), loopNull);
  cmd.StopAllSounds();
  cmd.StopMusic();
}
