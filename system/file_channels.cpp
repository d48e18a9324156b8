#include "system/file_channels.h"

#include "frame/game_hooks.h"

void CloseAllFileChannels() { ProgramEndHook(); }
