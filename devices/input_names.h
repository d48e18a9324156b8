// Names for the numbers the input commands take: key numbers for KeyState and the keyboard
// snapshot (platform/key_numbers.h), the axes of MouseAxisValue and the button bits a mouse
// read returns.
#pragma once
#include <cstdint>

#include "../platform/key_numbers.h"

// ---- mouse ----
// The axes of MouseAxisValue: movement since the last consumed read, the wheel, and the
// buttons as 0 or 1.
constexpr int32_t kMouseAxisX = 0;
constexpr int32_t kMouseAxisY = 1;
constexpr int32_t kMouseAxisWheel = 2;
constexpr int32_t kMouseAxisLeftButton = 3;
constexpr int32_t kMouseAxisRightButton = 4;
constexpr int32_t kMouseAxisMiddleButton = 5;
// The button bits of a mouse read (InputDevices::ReadMouseDevice).
constexpr int32_t kMouseLeftButtonBit = 1;
constexpr int32_t kMouseRightButtonBit = 2;
constexpr int32_t kMouseMiddleButtonBit = 4;
