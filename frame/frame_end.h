// The frame end, the message pump with the main window's event handling, the typed-character
// producer and the waits.
#pragma once
#include <cstdint>

#include "frame/game_hooks.h"
#include "runtime/engine_string.h"

class OpenGLLumivane;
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
int PumpMessages(OpenGLLumivane* screen, GameRoutine callback);
// The main window's handling of one event.
void MainWindowProc(const platform::WindowEvent& event);
void QueueTypedChar(int32_t code);
void IdleWaitStep();
void FindMessageCallback();
void WaitForKey();
void WaitForMouse();
void ReadLineOnScreen(EngineString& text, int32_t x, int32_t y, int32_t kerning);
void ReadLineOnScreenInt(int32_t& out, int32_t x, int32_t y, int32_t kerning);
void ReadLineOnScreenNumber(double& out, int32_t x, int32_t y, int32_t kerning);

// One key of the line input: c = 13 or 10 ends it (true); 8 takes the last byte; 0 leaves
// the text alone; any other byte is appended.
bool LineInputKey(EngineString& text, int32_t c);
