// The keyboard map: SDL's scancode (a place on the keyboard, numbered by USB usage) to the
// engine's key number (platform/key_numbers.h). A scancode missing here is no key.
#include <SDL.h>

#include <array>
#include <cstdint>

#include "platform/key_numbers.h"
#include "platform/window.h"

namespace {

// Turns an SDL scancode into the engine's key number by one array lookup. The pairs are written as
// a readable list, which is unfolded at compile time into a byte array indexed by scancode;
// KeyNumberForScancode checks the range and reads that array. Nothing is built or changed at run
// time, so the lookup needs no set-up call and no lock. Throughout, 0 means that the scancode is
// no key.
struct ScancodeKey {
  SDL_Scancode scancode;
  // Has to lie in 1..255, as the lookup array keeps it in a byte: 256 would be stored as 0 and the
  // key would read as none.
  int32_t key;
};

// The order of the rows is free as long as each scancode stands in one row; if one were listed
// twice, the later row would win without a message. Two scancodes may share a key number, as the
// two backslash rows do. A new or changed row has to agree with the table in key_numbers_test.cpp.
constexpr ScancodeKey kScancodeKeys[] = {
    // letters
    {SDL_SCANCODE_A, kKeyA}, {SDL_SCANCODE_B, kKeyB}, {SDL_SCANCODE_C, kKeyC}, {SDL_SCANCODE_D, kKeyD},
    {SDL_SCANCODE_E, kKeyE}, {SDL_SCANCODE_F, kKeyF}, {SDL_SCANCODE_G, kKeyG}, {SDL_SCANCODE_H, kKeyH},
    {SDL_SCANCODE_I, kKeyI}, {SDL_SCANCODE_J, kKeyJ}, {SDL_SCANCODE_K, kKeyK}, {SDL_SCANCODE_L, kKeyL},
    {SDL_SCANCODE_M, kKeyM}, {SDL_SCANCODE_N, kKeyN}, {SDL_SCANCODE_O, kKeyO}, {SDL_SCANCODE_P, kKeyP},
    {SDL_SCANCODE_Q, kKeyQ}, {SDL_SCANCODE_R, kKeyR}, {SDL_SCANCODE_S, kKeyS}, {SDL_SCANCODE_T, kKeyT},
    {SDL_SCANCODE_U, kKeyU}, {SDL_SCANCODE_V, kKeyV}, {SDL_SCANCODE_W, kKeyW}, {SDL_SCANCODE_X, kKeyX},
    {SDL_SCANCODE_Y, kKeyY}, {SDL_SCANCODE_Z, kKeyZ},
    // digits
    {SDL_SCANCODE_1, kKeyDigit1}, {SDL_SCANCODE_2, kKeyDigit2}, {SDL_SCANCODE_3, kKeyDigit3},
    {SDL_SCANCODE_4, kKeyDigit4}, {SDL_SCANCODE_5, kKeyDigit5}, {SDL_SCANCODE_6, kKeyDigit6},
    {SDL_SCANCODE_7, kKeyDigit7}, {SDL_SCANCODE_8, kKeyDigit8}, {SDL_SCANCODE_9, kKeyDigit9},
    {SDL_SCANCODE_0, kKeyDigit0},
    // Return, Escape, Backspace, Tab, Space
    {SDL_SCANCODE_RETURN, kKeyReturn}, {SDL_SCANCODE_ESCAPE, kKeyEscape},
    {SDL_SCANCODE_BACKSPACE, kKeyBackspace}, {SDL_SCANCODE_TAB, kKeyTab}, {SDL_SCANCODE_SPACE, kKeySpace},
    // punctuation; the ISO boards' # key is the ANSI boards' backslash
    {SDL_SCANCODE_MINUS, kKeyMinus}, {SDL_SCANCODE_EQUALS, kKeyEquals},
    {SDL_SCANCODE_LEFTBRACKET, kKeyLeftBracket}, {SDL_SCANCODE_RIGHTBRACKET, kKeyRightBracket},
    {SDL_SCANCODE_BACKSLASH, kKeyBackslash}, {SDL_SCANCODE_NONUSHASH, kKeyBackslash},
    {SDL_SCANCODE_SEMICOLON, kKeySemicolon}, {SDL_SCANCODE_APOSTROPHE, kKeyApostrophe},
    {SDL_SCANCODE_GRAVE, kKeyGrave}, {SDL_SCANCODE_COMMA, kKeyComma}, {SDL_SCANCODE_PERIOD, kKeyPeriod},
    {SDL_SCANCODE_SLASH, kKeySlash},
    // Caps Lock and the function keys
    {SDL_SCANCODE_CAPSLOCK, kKeyCapsLock}, {SDL_SCANCODE_F1, kKeyF1}, {SDL_SCANCODE_F2, kKeyF2},
    {SDL_SCANCODE_F3, kKeyF3}, {SDL_SCANCODE_F4, kKeyF4}, {SDL_SCANCODE_F5, kKeyF5},
    {SDL_SCANCODE_F6, kKeyF6}, {SDL_SCANCODE_F7, kKeyF7}, {SDL_SCANCODE_F8, kKeyF8},
    {SDL_SCANCODE_F9, kKeyF9}, {SDL_SCANCODE_F10, kKeyF10}, {SDL_SCANCODE_F11, kKeyF11},
    {SDL_SCANCODE_F12, kKeyF12},
    // the editing block
    {SDL_SCANCODE_PRINTSCREEN, kKeyPrintScreen}, {SDL_SCANCODE_SCROLLLOCK, kKeyScrollLock},
    {SDL_SCANCODE_PAUSE, kKeyPause}, {SDL_SCANCODE_INSERT, kKeyInsert}, {SDL_SCANCODE_HOME, kKeyHome},
    {SDL_SCANCODE_PAGEUP, kKeyPageUp}, {SDL_SCANCODE_DELETE, kKeyDelete}, {SDL_SCANCODE_END, kKeyEnd},
    {SDL_SCANCODE_PAGEDOWN, kKeyPageDown},
    // the arrows
    {SDL_SCANCODE_RIGHT, kKeyRightArrow}, {SDL_SCANCODE_LEFT, kKeyLeftArrow},
    {SDL_SCANCODE_DOWN, kKeyDownArrow}, {SDL_SCANCODE_UP, kKeyUpArrow},
    // the keypad
    {SDL_SCANCODE_NUMLOCKCLEAR, kKeyNumLock}, {SDL_SCANCODE_KP_DIVIDE, kKeyKeypadDivide},
    {SDL_SCANCODE_KP_MULTIPLY, kKeyKeypadMultiply}, {SDL_SCANCODE_KP_MINUS, kKeyKeypadMinus},
    {SDL_SCANCODE_KP_PLUS, kKeyKeypadPlus}, {SDL_SCANCODE_KP_ENTER, kKeyKeypadEnter},
    {SDL_SCANCODE_KP_1, kKeyKeypad1}, {SDL_SCANCODE_KP_2, kKeyKeypad2}, {SDL_SCANCODE_KP_3, kKeyKeypad3},
    {SDL_SCANCODE_KP_4, kKeyKeypad4}, {SDL_SCANCODE_KP_5, kKeyKeypad5}, {SDL_SCANCODE_KP_6, kKeyKeypad6},
    {SDL_SCANCODE_KP_7, kKeyKeypad7}, {SDL_SCANCODE_KP_8, kKeyKeypad8}, {SDL_SCANCODE_KP_9, kKeyKeypad9},
    {SDL_SCANCODE_KP_0, kKeyKeypad0}, {SDL_SCANCODE_KP_PERIOD, kKeyKeypadPeriod},
    // the key beside the left Shift and the menu key
    {SDL_SCANCODE_NONUSBACKSLASH, kKeyBesideLeftShift}, {SDL_SCANCODE_APPLICATION, kKeyMenu},
    // the modifiers
    {SDL_SCANCODE_LCTRL, kKeyLeftControl}, {SDL_SCANCODE_LSHIFT, kKeyLeftShift},
    {SDL_SCANCODE_LALT, kKeyLeftAlt}, {SDL_SCANCODE_LGUI, kKeyLeftSystem},
    {SDL_SCANCODE_RCTRL, kKeyRightControl}, {SDL_SCANCODE_RSHIFT, kKeyRightShift},
    {SDL_SCANCODE_RALT, kKeyRightAlt}, {SDL_SCANCODE_RGUI, kKeyRightSystem},
};

// Up to the right system key, SDL's last scancode of a keyboard.
constexpr int kScancodeCount = SDL_SCANCODE_RGUI + 1;

// Evaluated by the compiler because the variable is constexpr. A row with a scancode past
// SDL_SCANCODE_RGUI would index outside the array, which a constant expression can't do, so it
// stops the build; kScancodeCount would have to grow first.
constexpr std::array<uint8_t, kScancodeCount> kScancodeToKey = [] {
  // The braces zero the whole array, and that is what makes a scancode without a row read as 0.
  std::array<uint8_t, kScancodeCount> map{};
  // SDL_SCANCODE_A is 4, for example, so its row puts kKeyA into map[4]. The cast silences the
  // narrowing, so a number too large for a byte gets no warning here.
  for (const ScancodeKey& k : kScancodeKeys) map[k.scancode] = uint8_t(k.key);
  return map;
}();

}  // namespace

namespace platform {

// Accepts any integer, so callers needn't check the scancode first. The result is 0 for no key,
// otherwise the key number from the list.
int32_t KeyNumberForScancode(int32_t scancode) {
  // SDL_SCANCODE_RGUI is 231, so the array has 232 entries: 231 is still looked up, while 232 and
  // above, where SDL has further scancodes, give 0. Without this check those and negative values
  // would read outside the array.
  if (scancode < 0 || scancode >= kScancodeCount) return 0;
  // The byte is unsigned, so widening it keeps numbers from 128 to 255 positive.
  return kScancodeToKey[size_t(scancode)];
}

}  // namespace platform
