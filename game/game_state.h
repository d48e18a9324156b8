// The game's globals. Every number is a 64-bit float (flags 0 or 1, counts and indexes whole
// numbers), every text an engine string, every array an engine array without elements until
// the main program dimensions it. OnlineOk alone is a 32-bit integer.
#pragma once
#include <cstdint>

// The keys the game reads: kKeyDigit1, kKeySpace, the arrows...
#include "../devices/input_names.h"
#include "../frame/colour.h"
#include "../runtime/engine_array.h"
#include "../runtime/engine_string.h"

// One entry of the downloaded global list. The score comes first: it is the record sort's key.
struct GlobalScoreRecord {
  double score = 0.0;
  EngineString name;
  double listNumber = 0.0;
};

// Engine resources the game uses.
constexpr int32_t kGameFont = 0;
constexpr int32_t kLogoSprite = 0;
constexpr int32_t kShipSprite = 1;
// A sprite the game never loads: batches on it show their vertex colours.
constexpr int32_t kBlankSprite = 255;
constexpr int32_t kScoreChannel = 1;

// Colours the game draws with (0xBBGGRR: frame/colour.h).
constexpr int32_t kBlack = RgbColour(0, 0, 0);
constexpr int32_t kWhite = RgbColour(255, 255, 255);

// State and control.
extern double GameState;  // 0 title, 1 new game, 2 playing, 3 game over
extern double QuitRequested;
extern double SoundOn;
extern double ScratchNumber;
extern double LoopCounter;
extern double TitleRow;

// Play.
extern double Score;
extern double Level;
extern double LevelUpTimer;
extern double PlayerX, PlayerY;
extern double PlayerSpeed;
extern double PlayerPower;
extern double RotationAngle;
extern double SpawnInterval, SpawnTimer;
extern double NextEnemy, NextShot;
extern double KeyFire, KeyRight, KeyLeft, KeyDown, KeyUp;
extern double HeldKey0, HeldKey5, HeldKey1;

// High scores: index 9 is the best place.
extern NumberArray LocalScores;
extern StringArray LocalNames;
extern NumberArray LocalSent;
extern NumberArray GlobalScores;
extern StringArray GlobalNames;
extern EngineArray<GlobalScoreRecord> OnlineScoreRecords;
extern int32_t OnlineOk;
extern double RefreshNeeded;
extern EngineString LocalScoreFile;
extern EngineString LineText;
extern EngineString TypedName;
extern EngineString TypedChar;

// Objects.
constexpr int32_t kShotCount = 64;
constexpr int32_t kEnemyCount = 128;
constexpr int32_t kStarCount = 256;
constexpr int32_t kLevelNameCount = 16;
extern NumberArray ShotX, ShotY, ShotDX, ShotDY, ShotActive;
extern NumberArray EnemyX, EnemyY, EnemyDX, EnemyDY, EnemyKind, EnemyRadius;
extern NumberArray StarX, StarY, StarSpeed;
extern StringArray LevelNames;

// Enemy kinds.
constexpr double kKindNone = 0, kKindRed = 1, kKindYellow = 2, kKindBlue = 3, kKindPickup = 10;

// The game's bounds-tested element access with a float index, as every game array is read.
inline double& At(NumberArray& array, double index) { return NumberArrayAt(array, ArrayIndex(index)); }
inline EngineString& At(StringArray& array, double index) { return NumberArrayAt(array, ArrayIndex(index)); }
inline GlobalScoreRecord& At(EngineArray<GlobalScoreRecord>& array, double index) {
  return NumberArrayAt(array, ArrayIndex(index));
}

// Dimensions the high-score tables and the object arrays (start-up steps 8, 10 and 18) and
// stores the level names.
void DimensionHighScoreTables();
void DimensionObjectArrays();
// Back to the values at program start; tests use it between cases.
void ResetGameGlobals();
// Sound off: the silent piece (looping as asked) replaces the music, then every sound and
// the music stop.
void SilenceSoundAndMusic(int32_t loopNull);
