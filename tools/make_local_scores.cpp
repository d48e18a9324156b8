// Writes the shipped local high-score file: the default table ((i + 1) x 1000, "MELLOWFIN",
// sent) enciphered line by line with the local key, 30 CR LF lines.
//   make_local_scores <output file>
// The key is the compiled default, or QUARNELIX_LOCAL_KEY when that is set and not empty.
#include <cstdio>

#include "game/game_settings.h"
#include "platform/settings.h"
#include "runtime/engine_string.h"
#include "runtime/text_cipher.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_local_scores <output file>\n");
    return 2;
  }
  const char* fromEnvironment = platform::TextSetting(game_settings::kLocalKeyVariable);
  EngineString key(fromEnvironment ? fromEnvironment : game_settings::kDefaultLocalKey);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  for (int i = 0; i < 10; ++i) {
    const EngineString values[3] = {EngineString("MELLOWFIN"), EngineString::FromDouble((i + 1) * 1000.0),
                                    EngineString("1")};
    for (const EngineString& v : values) std::fprintf(out, "%s\r\n", EncryptString(key, v).data);
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
