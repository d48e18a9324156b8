// The build texts the platform-information keys COMPILED, HOSTID and VERSION hand out.
#include "game/game_main.h"
#include "game_build_id.h"

// C pads a one-digit day with a blank ("Mar  8 2012").
EngineString BuildDateTimeString() { return ConcatStrings(EngineString(__DATE__ "-"), EngineString(__TIME__)); }
EngineString BuildHostIdString() { return EngineString(kGameBuildId); }
EngineString ProjectVersionString() { return EngineString("000.001"); }
