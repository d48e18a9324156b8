// Two programs in one session. Started as
//   session_chat host PORT          hosts a session, waits for a guest's greeting, answers
//                                   it and waits for the guest to leave;
//   session_chat join HOST PORT     joins the session on HOST, greets the host and waits
//                                   for its answer.
// Each says what happened on standard output, one line a step, and ends by itself; every
// wait gives up after a while.
#include <cstdio>

#include <brindle/frame/call_by_name.h>
#include <brindle/frame/frame_end.h>
#include <brindle/frame/timers.h>
#include <brindle/net/session_commands.h>
#include <brindle/program/program.h>
#include <brindle/runtime/error_words.h>
#include <brindle/runtime/string_operators.h>

namespace {

constexpr double kWaitMs = 20000;

int ArgumentCount = 0;
char** Arguments = nullptr;

EngineString Argument(int i) { return EngineString(i < ArgumentCount ? Arguments[i] : ""); }

// At once: standard output is buffered when it is a pipe, and the other side waits for it.
void Say(const EngineString& line) {
  PrintStdout(line + "\n");
  std::fflush(stdout);
}

// Frames until the first text for player `me` arrives; "" when none came in time.
EngineString WaitForText(uint16_t me) {
  const double until = ElapsedMilliseconds() + kWaitMs;
  while (ElapsedMilliseconds() < until) {
    EngineString text = NetReceiveText(me);
    if (text.length > 0) return text;
    ShowScreen();  // keeps the window served and paces the loop
  }
  return EngineString();
}

void Host(int32_t port) {
  if (!NetHostSession(port)) {
    Say("could not host on port " + EngineString::FromInt(port) + ": " + NetErrorText());
    return;
  }
  Say("hosting on port " + EngineString::FromInt(port));
  const uint16_t me = NetCreatePlayer(EngineString("host"));
  const EngineString greeting = WaitForText(me);
  if (greeting.length == 0) {
    Say(EngineString("no guest came"));
    return;
  }
  const uint16_t guest = NetLastSender();
  const EngineString name = NetPlayerName(guest);
  Say("received from " + name + ": " + greeting);
  Say("players " + EngineString::FromInt(NetPlayerCount()));
  NetSendText(me, guest, "welcome, " + name);
  // The guest's players go when it ends.
  const double until = ElapsedMilliseconds() + kWaitMs;
  while (ElapsedMilliseconds() < until) {
    if (NetPopLeftPlayer() == guest) {
      Say(name + " left");
      return;
    }
    ShowScreen();
  }
  Say(EngineString("the guest did not leave"));
}

void Join(const EngineString& host, int32_t port) {
  if (!NetJoinSession(host, port)) {
    Say("could not join " + host + ": " + NetErrorText());
    return;
  }
  Say("joined " + host);
  const uint16_t me = NetCreatePlayer(EngineString("guest"));
  NetSendText(me, 0, EngineString("hello"));
  const EngineString answer = WaitForText(me);
  Say(answer.length > 0 ? "answer: " + answer : EngineString("no answer"));
}

int SessionChat() {
  // Each program serves the session while its window is not the active one.
  SetAutoPause(0);
  const EngineString role = Argument(1);
  if (role == "host")
    Host(Argument(2).ToInt());
  else if (role == "join")
    Join(Argument(2), Argument(3).ToInt());
  else
    Say(EngineString("usage: session_chat host PORT | session_chat join HOST PORT"));
  return 0;
}

const ProgramDescription kSessionChat = {.gameMainProgram = SessionChat};

}  // namespace

int main(int argc, char** argv) {
  ArgumentCount = argc;
  Arguments = argv;
  return ProgramEntry(kSessionChat, 1, argc, argv);
}
