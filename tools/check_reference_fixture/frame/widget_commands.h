// A command header as the reference check reads it. Not built: the check's own test reads
// it and must find exactly the names in expected_commands.
// void CommentedOut(int x);
/* int32_t AlsoCommentedOut(
     int y); */
#pragma once
#include <cstdint>
#define WIDGET_MACRO(x) ((x) + 1)
#define WIDGET_LONG_MACRO(a, b) \
  int NotAFunction(a, b)

namespace widgets {
struct Gadget;
}

extern int32_t WidgetCount;
extern void (*WidgetHook)(int32_t);
using WidgetId = int32_t;
enum class WidgetKind : int32_t { kPlain, kFancy };

// One declaration over three lines.
int32_t PlaceWidget(int32_t x,
                    int32_t y,
                    int32_t kind);
// Two overloads: one entry.
void ShowWidget(int32_t id);
void ShowWidget(const char* name, int32_t id = WIDGET_MACRO(1));
[[nodiscard]] bool WidgetShown(int32_t id);
[[noreturn]] void
    EndWidgets();
const char* WidgetName(int32_t id);

struct WidgetRecord {
  int32_t id;
  void Member(int32_t x);  // a member, not a command
  int32_t Inline() const { return id; }
};

class WidgetTable {
 public:
  bool Find(int32_t id);
};

inline int32_t WidgetArea(int32_t w, int32_t h) { return w * h; }

template <typename T>
T WidgetValue(const T& v);

namespace widgets {
// Declared in a namespace: still a command.
void ResetWidgets();
}  // namespace widgets

extern "C" {
int32_t WidgetFromC(const char* text);
}

const int32_t kWidgetSizes[3] = {1, 2, 3};
