// The eight numbered file channels.
#pragma once

// Closes channels 0 to 7, then runs the program's end hook.
void CloseAllFileChannels();
