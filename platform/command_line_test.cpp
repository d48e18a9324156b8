#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, WindowsRules) {
  struct Case {
    const char* line;
    Args args;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog\t a  ", {"prog", "a"}},
      {"\"C:\\Program Files\\x.exe\" -v", {"C:\\Program Files\\x.exe", "-v"}},
      {"prog \"a b\" c", {"prog", "a b", "c"}},
      {"prog a\\\\b", {"prog", "a\\\\b"}},           // backslashes without a quote stay
      {"prog \"a\\\\\" b", {"prog", "a\\", "b"}},    // 2n backslashes, quote: n, quote toggles
      {"prog a\\\"b", {"prog", "a\"b"}},             // 2n+1: n and a literal quote
      {"prog \"a\"\"b\"", {"prog", "a\"b"}},         // doubled quote inside quotes
      {"prog \"\"", {"prog", ""}},
      {"prog a\"b c\"d", {"prog", "ab cd"}},
      {"p\\x\\ y", {"p\\x\\", "y"}},                 // the name takes no backslash rules
      {"", {}},
      {"   ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << c.line;
}

}  // namespace
