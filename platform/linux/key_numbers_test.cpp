// Every key name against the key the keyboard map gives that number to: a name that is
// off by one or swapped with its neighbour reads the wrong key.
#include "platform/key_numbers.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/window.h"

namespace {

// Checks the key names of platform/key_numbers.h and the map behind platform::KeyNumberForScancode
// against each other, in both directions. One table pairs names with scancodes. The first test
// goes from the table to the map: each row's scancode must give the row's number. The second goes
// from the map back to the table: a nonzero number the map returns must belong to some row. A key
// added to the map under a new number therefore needs a row here as well.
struct NamedKey {
  // Held at full width while the map stores bytes: a name numbered 300 would come back from the
  // map as 44 and fail the comparison.
  int32_t number;
  SDL_Scancode key;
};

// Row order doesn't matter, since one test looks each row up by itself and the other collects the
// numbers in a set. There are 106 rows for 105 numbers, because kKeyBackslash stands beside two
// scancodes.
const NamedKey kNamedKeys[] = {
    {kKeyEscape, SDL_SCANCODE_ESCAPE}, {kKeyDigit1, SDL_SCANCODE_1}, {kKeyDigit2, SDL_SCANCODE_2},
    {kKeyDigit3, SDL_SCANCODE_3}, {kKeyDigit4, SDL_SCANCODE_4}, {kKeyDigit5, SDL_SCANCODE_5},
    {kKeyDigit6, SDL_SCANCODE_6}, {kKeyDigit7, SDL_SCANCODE_7}, {kKeyDigit8, SDL_SCANCODE_8},
    {kKeyDigit9, SDL_SCANCODE_9}, {kKeyDigit0, SDL_SCANCODE_0}, {kKeyMinus, SDL_SCANCODE_MINUS},
    {kKeyEquals, SDL_SCANCODE_EQUALS}, {kKeyBackspace, SDL_SCANCODE_BACKSPACE}, {kKeyTab, SDL_SCANCODE_TAB},
    {kKeyQ, SDL_SCANCODE_Q}, {kKeyW, SDL_SCANCODE_W}, {kKeyE, SDL_SCANCODE_E}, {kKeyR, SDL_SCANCODE_R},
    {kKeyT, SDL_SCANCODE_T}, {kKeyY, SDL_SCANCODE_Y}, {kKeyU, SDL_SCANCODE_U}, {kKeyI, SDL_SCANCODE_I},
    {kKeyO, SDL_SCANCODE_O}, {kKeyP, SDL_SCANCODE_P}, {kKeyLeftBracket, SDL_SCANCODE_LEFTBRACKET},
    {kKeyRightBracket, SDL_SCANCODE_RIGHTBRACKET}, {kKeyReturn, SDL_SCANCODE_RETURN},
    {kKeyLeftControl, SDL_SCANCODE_LCTRL}, {kKeyA, SDL_SCANCODE_A}, {kKeyS, SDL_SCANCODE_S},
    {kKeyD, SDL_SCANCODE_D}, {kKeyF, SDL_SCANCODE_F}, {kKeyG, SDL_SCANCODE_G}, {kKeyH, SDL_SCANCODE_H},
    {kKeyJ, SDL_SCANCODE_J}, {kKeyK, SDL_SCANCODE_K}, {kKeyL, SDL_SCANCODE_L},
    {kKeySemicolon, SDL_SCANCODE_SEMICOLON}, {kKeyApostrophe, SDL_SCANCODE_APOSTROPHE},
    {kKeyGrave, SDL_SCANCODE_GRAVE}, {kKeyLeftShift, SDL_SCANCODE_LSHIFT},
    {kKeyBackslash, SDL_SCANCODE_BACKSLASH}, {kKeyBackslash, SDL_SCANCODE_NONUSHASH}, {kKeyZ, SDL_SCANCODE_Z},
    {kKeyX, SDL_SCANCODE_X}, {kKeyC, SDL_SCANCODE_C}, {kKeyV, SDL_SCANCODE_V}, {kKeyB, SDL_SCANCODE_B},
    {kKeyN, SDL_SCANCODE_N}, {kKeyM, SDL_SCANCODE_M}, {kKeyComma, SDL_SCANCODE_COMMA},
    {kKeyPeriod, SDL_SCANCODE_PERIOD}, {kKeySlash, SDL_SCANCODE_SLASH}, {kKeyRightShift, SDL_SCANCODE_RSHIFT},
    {kKeyKeypadMultiply, SDL_SCANCODE_KP_MULTIPLY}, {kKeyLeftAlt, SDL_SCANCODE_LALT},
    {kKeySpace, SDL_SCANCODE_SPACE}, {kKeyCapsLock, SDL_SCANCODE_CAPSLOCK}, {kKeyF1, SDL_SCANCODE_F1},
    {kKeyF2, SDL_SCANCODE_F2}, {kKeyF3, SDL_SCANCODE_F3}, {kKeyF4, SDL_SCANCODE_F4}, {kKeyF5, SDL_SCANCODE_F5},
    {kKeyF6, SDL_SCANCODE_F6}, {kKeyF7, SDL_SCANCODE_F7}, {kKeyF8, SDL_SCANCODE_F8}, {kKeyF9, SDL_SCANCODE_F9},
    {kKeyF10, SDL_SCANCODE_F10}, {kKeyNumLock, SDL_SCANCODE_NUMLOCKCLEAR},
    {kKeyScrollLock, SDL_SCANCODE_SCROLLLOCK}, {kKeyKeypad7, SDL_SCANCODE_KP_7},
    {kKeyKeypad8, SDL_SCANCODE_KP_8}, {kKeyKeypad9, SDL_SCANCODE_KP_9},
    {kKeyKeypadMinus, SDL_SCANCODE_KP_MINUS}, {kKeyKeypad4, SDL_SCANCODE_KP_4},
    {kKeyKeypad5, SDL_SCANCODE_KP_5}, {kKeyKeypad6, SDL_SCANCODE_KP_6}, {kKeyKeypadPlus, SDL_SCANCODE_KP_PLUS},
    {kKeyKeypad1, SDL_SCANCODE_KP_1}, {kKeyKeypad2, SDL_SCANCODE_KP_2}, {kKeyKeypad3, SDL_SCANCODE_KP_3},
    {kKeyKeypad0, SDL_SCANCODE_KP_0}, {kKeyKeypadPeriod, SDL_SCANCODE_KP_PERIOD},
    {kKeyBesideLeftShift, SDL_SCANCODE_NONUSBACKSLASH}, {kKeyF11, SDL_SCANCODE_F11},
    {kKeyF12, SDL_SCANCODE_F12}, {kKeyKeypadEnter, SDL_SCANCODE_KP_ENTER},
    {kKeyRightControl, SDL_SCANCODE_RCTRL}, {kKeyKeypadDivide, SDL_SCANCODE_KP_DIVIDE},
    {kKeyPrintScreen, SDL_SCANCODE_PRINTSCREEN}, {kKeyRightAlt, SDL_SCANCODE_RALT},
    {kKeyPause, SDL_SCANCODE_PAUSE}, {kKeyHome, SDL_SCANCODE_HOME}, {kKeyUpArrow, SDL_SCANCODE_UP},
    {kKeyPageUp, SDL_SCANCODE_PAGEUP}, {kKeyLeftArrow, SDL_SCANCODE_LEFT}, {kKeyRightArrow, SDL_SCANCODE_RIGHT},
    {kKeyEnd, SDL_SCANCODE_END}, {kKeyDownArrow, SDL_SCANCODE_DOWN}, {kKeyPageDown, SDL_SCANCODE_PAGEDOWN},
    {kKeyInsert, SDL_SCANCODE_INSERT}, {kKeyDelete, SDL_SCANCODE_DELETE},
    {kKeyLeftSystem, SDL_SCANCODE_LGUI}, {kKeyRightSystem, SDL_SCANCODE_RGUI},
    {kKeyMenu, SDL_SCANCODE_APPLICATION},
};

// The expectations don't stop the test, so one run reports each wrong row, with SDL's name for the
// key. A scancode dropped from the map shows up here as 0 against the row's number.
TEST(InputNames, EachKeyNameIsTheNumberOfItsKey) {
  std::set<int32_t> numbers;
  for (const NamedKey& k : kNamedKeys) {
    EXPECT_EQ(k.number, platform::KeyNumberForScancode(k.key)) << SDL_GetScancodeName(k.key);
    numbers.insert(k.number);
  }
  // No two names share a number (the two backslash scancodes are one key).
  EXPECT_EQ(numbers.size(), std::size(kNamedKeys) - 1);
  // This number must stay out of the table. Together with the next test, that means no scancode
  // may produce it.
  EXPECT_EQ(numbers.count(kKeyEscapeAlternate), 0u);
}

// Catches what the table can't show by itself: a map entry whose number has no row. A second
// scancode for a number already named passes here.
TEST(InputNames, EveryKeyTheMapGivesHasAName) {
  std::set<int32_t> named;
  for (const NamedKey& k : kNamedKeys) named.insert(k.number);
  // Runs over SDL's whole scancode range, well past the map's last entry, so the lookup's upper
  // bound is exercised too.
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    int32_t number = platform::KeyNumberForScancode(sc);
    // 0 is the map's answer for a scancode that is no key, so it needs no name.
    if (number != 0) {
      EXPECT_EQ(named.count(number), 1u) << SDL_GetScancodeName(SDL_Scancode(sc));
    }
  }
}

}  // namespace
