// A host program for the member that a test script writes from the session protocol page alone:
// it hosts on a port the system chooses with the engine's commands, makes one player of its own,
// and answers each text its player is sent with "echo:" and the text, to the sender. Standard
// output:
//   port N        once hosting
//   keeper ID     its player
// A line on standard input asks, and is answered with a line:
//   count         "count N": NetPlayerCount()
//   texts         "texts N": the texts its player has been sent so far (empty ones too)
//   left          "left ID ID ...": what NetPopLeftPlayer hands out until it gives 0
// The end of standard input ends the session and the probe.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/net_session.h"
#include "net/session_commands.h"
#include "net/socket_layer.h"
#include "system/program_objects.h"

namespace {

// The host reaches itself over loopback whatever the machine's other addresses are.
int32_t OnlyLoopback(std::vector<uint32_t>& addresses) {
  addresses = {HostToNetLong(0x7F000001u)};
  return 0;
}

void Say(const std::string& line) {
  printf("%s\n", line.c_str());
  fflush(stdout);
}

}  // namespace

int main() {
  SetLocalAddressSource(OnlyLoopback);
  SessionObject = CreateNetSession();
  if (SessionHostWith(SessionObject, 0, SessionHostSettingsFromEnvironment()) != 1) {
    fprintf(stderr, "session_host_probe: hosting failed: %s\n", NetLastErrorText());
    return 1;
  }
  Say("port " + std::to_string(SessionListenPort(SessionObject)));
  const uint16_t keeper = NetCreatePlayer(EngineString("keeper"));
  if (keeper == 0) {
    fprintf(stderr, "session_host_probe: no player: %s\n", NetLastErrorText());
    return 1;
  }
  Say("keeper " + std::to_string(keeper));
  int texts = 0;
  std::string input;
  for (bool open = true; open;) {
    // Texts first: SessionReceiveText says whether one was taken, so an empty text is one too.
    EngineString text;
    while (SessionReceiveText(SessionObject, keeper, text)) {
      ++texts;
      std::string echo = "echo:" + std::string(text.data, size_t(text.length));
      NetSendText(keeper, NetLastSender(), EngineString(echo.c_str()));
    }
    pollfd in{0, POLLIN, 0};
    if (poll(&in, 1, 5) <= 0) continue;
    char bytes[256];
    ssize_t n = read(0, bytes, sizeof bytes);
    if (n <= 0) break;
    input.append(bytes, size_t(n));
    for (size_t end; (end = input.find('\n')) != std::string::npos;) {
      std::string line = input.substr(0, end);
      input.erase(0, end + 1);
      if (line == "count") {
        Say("count " + std::to_string(NetPlayerCount()));
      } else if (line == "texts") {
        Say("texts " + std::to_string(texts));
      } else if (line == "left") {
        std::string ids = "left";
        while (uint16_t id = NetPopLeftPlayer()) ids += " " + std::to_string(id);
        Say(ids);
      } else {
        Say("unknown " + line);
      }
    }
  }
  StopNetSession(SessionObject);
  SessionObject = nullptr;
  return 0;
}
