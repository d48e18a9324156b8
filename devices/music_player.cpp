#include "devices/music_player.h"

void StopMusic() {}
void ServiceMusicLoop() {}
