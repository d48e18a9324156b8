// The key, mouse and joystick commands over the input object. Positions and directions turn
// with the screen's orientation; nothing here reports an error.
#pragma once
#include <cstdint>

#include "input_names.h"
#include "../runtime/engine_string.h"

// Shared with the idle wait; the frame end and the idle wait set it to 0 when they poll the
// keyboard themselves.
extern int32_t KeyPollCounter;

// The frame end's and the idle wait's input: the counter to 0, the keyboard polled, every
// mouse read and consumed.
void PollInputDevices();
// ESC under either of its numbers (kKeyEscape, kKeyEscapeAlternate), in the state the last
// poll left.
bool EscapeKeyDown();
// The keys that end the program at a frame end: ESC while EscapeEndsProgram is set, left
// Alt with F4 always.
bool EndKeysHeld();
// Any controller, the last first, with a button down or the X, Y (turned with the screen)
// or Z axis beyond a tenth, or its first hat held in a direction.
bool AnyJoystickMoved();
// Consumes the mouse, keeps its reference point on the screen (its edges included) and
// returns that point in screen coordinates with buttons 1 and 2 as 0 or 1.
void ReadMouseOnScreen(int32_t& x, int32_t& y, int32_t& button1, int32_t& button2);

// Polls the keyboard on every 129th call since the last reset, then tests key & 255: 0 or 1.
// Key numbers: devices/input_names.h.
int32_t KeyState(int32_t key);
// The oldest typed character as a one-character text, "" when none is waiting.
EngineString TypedKeyString();

// Joysticks: an index without a readable controller reads neutral, hence 0.
int32_t JoystickButton(int32_t index, int32_t button);
double JoystickX(int32_t index);
double JoystickY(int32_t index);
double JoystickZ(int32_t index);
double JoystickRX(int32_t index);
double JoystickRY(int32_t index);
double JoystickRZ(int32_t index);
double JoystickPovX(int32_t index);
double JoystickPovY(int32_t index);
// Joystick 0: x and y -1, 0 or 1 (only past 30000 either way), the first two button bytes.
void JoystickDigitalInt(int32_t& x, int32_t& y, int32_t& button1, int32_t& button2);
void JoystickDigital(double& x, double& y, double& button1, double& button2);
EngineString JoystickName(int32_t index);
double JoystickCount();
// x and y -1..1 give the direction and strength of the force.
void JoystickRumble(int32_t index, double durationMs, double x, double y);

// Mice: one, always current.
int32_t MouseCount();
void SelectMouse(int32_t n);
// 0, 1 movement since the last consumed read (turned), 2 wheel, 3 to 5 buttons left,
// right, middle (kMouseAxis...); anything else 0. Consumes nothing.
int32_t MouseAxisValue(int32_t axis);
// The position in screen coordinates, kept on the screen (its edges included).
void ReadMouseInt(int32_t& x, int32_t& y, int32_t& button1, int32_t& button2);
void ReadMouse(double& x, double& y, double& button1, double& button2);
// Non-zero (NaN too) shows the system pointer; zero hides it and reads movement.
void SetPointerVisible(double show);
// Puts the mouse's own position there (screen coordinates); the system pointer stays.
void SetMousePosition(int32_t x, int32_t y);
