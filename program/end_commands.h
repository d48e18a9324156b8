// Commands that end the program from the game layer.
#pragma once

// Ends the program with error code 0: LastErrorCode 0 (line recorded), then END.
void EndWithSuccess();
