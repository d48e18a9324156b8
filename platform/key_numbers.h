// The key numbers: places on the keyboard, not characters, named after the US layout (kKeyQ
// is the key right of Tab whatever the layout prints on it). Keys that share a number with a
// keypad key carry 0x80 beside it (Up is 0x80 | the keypad's 8). The keyboard map of the
// window system (platform/linux/keyboard_map.cpp) is written in these names; programs meet
// them through devices/input_names.h.
#pragma once
#include <cstdint>

constexpr int32_t kKeyEscape = 1;
constexpr int32_t kKeyDigit1 = 2;
constexpr int32_t kKeyDigit2 = 3;
constexpr int32_t kKeyDigit3 = 4;
constexpr int32_t kKeyDigit4 = 5;
constexpr int32_t kKeyDigit5 = 6;
constexpr int32_t kKeyDigit6 = 7;
constexpr int32_t kKeyDigit7 = 8;
constexpr int32_t kKeyDigit8 = 9;
constexpr int32_t kKeyDigit9 = 10;
constexpr int32_t kKeyDigit0 = 11;
constexpr int32_t kKeyMinus = 12;
constexpr int32_t kKeyEquals = 13;
constexpr int32_t kKeyBackspace = 14;
constexpr int32_t kKeyTab = 15;
constexpr int32_t kKeyQ = 16;
constexpr int32_t kKeyW = 17;
constexpr int32_t kKeyE = 18;
constexpr int32_t kKeyR = 19;
constexpr int32_t kKeyT = 20;
constexpr int32_t kKeyY = 21;
constexpr int32_t kKeyU = 22;
constexpr int32_t kKeyI = 23;
constexpr int32_t kKeyO = 24;
constexpr int32_t kKeyP = 25;
constexpr int32_t kKeyLeftBracket = 26;
constexpr int32_t kKeyRightBracket = 27;
constexpr int32_t kKeyReturn = 28;
constexpr int32_t kKeyLeftControl = 29;
constexpr int32_t kKeyA = 30;
constexpr int32_t kKeyS = 31;
constexpr int32_t kKeyD = 32;
constexpr int32_t kKeyF = 33;
constexpr int32_t kKeyG = 34;
constexpr int32_t kKeyH = 35;
constexpr int32_t kKeyJ = 36;
constexpr int32_t kKeyK = 37;
constexpr int32_t kKeyL = 38;
constexpr int32_t kKeySemicolon = 39;
constexpr int32_t kKeyApostrophe = 40;
constexpr int32_t kKeyGrave = 41;
constexpr int32_t kKeyLeftShift = 42;
// Also the key left of Return on boards that have one there.
constexpr int32_t kKeyBackslash = 43;
constexpr int32_t kKeyZ = 44;
constexpr int32_t kKeyX = 45;
constexpr int32_t kKeyC = 46;
constexpr int32_t kKeyV = 47;
constexpr int32_t kKeyB = 48;
constexpr int32_t kKeyN = 49;
constexpr int32_t kKeyM = 50;
constexpr int32_t kKeyComma = 51;
constexpr int32_t kKeyPeriod = 52;
constexpr int32_t kKeySlash = 53;
constexpr int32_t kKeyRightShift = 54;
constexpr int32_t kKeyKeypadMultiply = 55;
constexpr int32_t kKeyLeftAlt = 56;
constexpr int32_t kKeySpace = 57;
constexpr int32_t kKeyCapsLock = 58;
constexpr int32_t kKeyF1 = 59;
constexpr int32_t kKeyF2 = 60;
constexpr int32_t kKeyF3 = 61;
constexpr int32_t kKeyF4 = 62;
constexpr int32_t kKeyF5 = 63;
constexpr int32_t kKeyF6 = 64;
constexpr int32_t kKeyF7 = 65;
constexpr int32_t kKeyF8 = 66;
constexpr int32_t kKeyF9 = 67;
constexpr int32_t kKeyF10 = 68;
constexpr int32_t kKeyNumLock = 69;
constexpr int32_t kKeyScrollLock = 70;
constexpr int32_t kKeyKeypad7 = 71;
constexpr int32_t kKeyKeypad8 = 72;
constexpr int32_t kKeyKeypad9 = 73;
constexpr int32_t kKeyKeypadMinus = 74;
constexpr int32_t kKeyKeypad4 = 75;
constexpr int32_t kKeyKeypad5 = 76;
constexpr int32_t kKeyKeypad6 = 77;
constexpr int32_t kKeyKeypadPlus = 78;
constexpr int32_t kKeyKeypad1 = 79;
constexpr int32_t kKeyKeypad2 = 80;
constexpr int32_t kKeyKeypad3 = 81;
constexpr int32_t kKeyKeypad0 = 82;
constexpr int32_t kKeyKeypadPeriod = 83;
// The extra key beside the left Shift of 102-key boards.
constexpr int32_t kKeyBesideLeftShift = 86;
constexpr int32_t kKeyF11 = 87;
constexpr int32_t kKeyF12 = 88;
constexpr int32_t kKeyKeypadEnter = 0x80 | kKeyReturn;
constexpr int32_t kKeyRightControl = 0x80 | kKeyLeftControl;
constexpr int32_t kKeyKeypadDivide = 0x80 | kKeySlash;
constexpr int32_t kKeyPrintScreen = 0x80 | kKeyKeypadMultiply;
constexpr int32_t kKeyRightAlt = 0x80 | kKeyLeftAlt;
constexpr int32_t kKeyPause = 0x80 | kKeyNumLock;
constexpr int32_t kKeyHome = 0x80 | kKeyKeypad7;
constexpr int32_t kKeyUpArrow = 0x80 | kKeyKeypad8;
constexpr int32_t kKeyPageUp = 0x80 | kKeyKeypad9;
constexpr int32_t kKeyLeftArrow = 0x80 | kKeyKeypad4;
constexpr int32_t kKeyRightArrow = 0x80 | kKeyKeypad6;
constexpr int32_t kKeyEnd = 0x80 | kKeyKeypad1;
constexpr int32_t kKeyDownArrow = 0x80 | kKeyKeypad2;
constexpr int32_t kKeyPageDown = 0x80 | kKeyKeypad3;
constexpr int32_t kKeyInsert = 0x80 | kKeyKeypad0;
constexpr int32_t kKeyDelete = 0x80 | kKeyKeypadPeriod;
constexpr int32_t kKeyLeftSystem = 0xDB;
constexpr int32_t kKeyRightSystem = 0xDC;
constexpr int32_t kKeyMenu = 0xDD;
// No key sends this number; ESC's end test reads it beside kKeyEscape all the same, so a
// program must not give it a meaning of its own.
constexpr int32_t kKeyEscapeAlternate = 0x80 | kKeyEscape;
