// The frame end and the message pump with the main window's event handling. What they
// need of the devices, the 3D renderer and the program's life comes through ProgramCalls.
#pragma once
#include <cstdint>

#include "../system/program_description.h"

class OpenGLLumivane;
struct PlatformWindow;
namespace platform {
struct WindowEvent;
}

// -1 not looked up yet, 0 the program has no BDL_WIN32_MSG, 1 found.
extern int32_t MessageCallbackState;
extern GameRoutine MessageCallback;

void ShowScreen();
// What a frame end does for input and the window's messages, without drawing or pacing:
// ESC, Alt+F4 and the close box end the program as they do at a frame end.
void ServeWindow();
// Handles the waiting events of the screen's window (none without a screen or a window);
// with a callback it runs once before each. Returns 1.
int PumpMessages(OpenGLLumivane* screen, GameRoutine callback);
// The same for a window (null: none), as the screen object pumps its own.
int PumpWindowMessages(PlatformWindow* window, GameRoutine callback);
// The music kept going, then the screen's waiting messages with the program's BDL_WIN32_MSG
// routine before each: what every wait does between its looks at the input.
void PumpFrameMessages();
// The main window's handling of one event.
void MainWindowProc(const platform::WindowEvent& event);
void FindMessageCallback();
// After the screen object made a new window: the main window, the devices and five frames.
void FollowScreenWindow();
// A line on standard output, flushed at once.
void SayLine(const char* text);
