// Music and video playback.
#pragma once

void StopMusic();
void ServiceMusicLoop();
