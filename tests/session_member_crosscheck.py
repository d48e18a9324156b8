#!/usr/bin/python3
"""A session member written from docs/session_protocol.md alone, on Python's standard library,
against a host of the engine (tests/session_host_probe.cpp, which hosts with the engine's
commands and has one player, the keeper, that echoes every text it is sent).

The member makes its hidden player for requests, a named player and one with an empty name; asks
the count, the ids by index, names and a ping; sends texts to the keeper, to everybody, to 0, an
empty one and one in another player's name; removes a player and is told; then leaves, and the
host program says which players it heard had left. Every answer is compared with what the page
says. Usage: session_member_crosscheck.py SESSION_HOST_PROBE
"""
import select
import socket
import struct
import subprocess
import sys
import time

PROBE = sys.argv[1]
failures = []

EVERYBODY = 0xFFFF
CREATE, CREATED, TEXT, REMOVE, LEFT = 1, 2, 3, 4, 5
COUNT, ID_BY_INDEX, NAME_OF_ID, PING = 101, 102, 103, 104


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


class Probe:
    """The host program: lines out, requests in."""

    def __init__(self):
        self.process = subprocess.Popen([PROBE], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def line(self, seconds=10):
        ready, _, _ = select.select([self.process.stdout], [], [], seconds)
        if not ready:
            raise SystemExit("session_member_crosscheck: the host program said nothing in time")
        return self.process.stdout.readline().strip()

    def ask(self, request):
        self.process.stdin.write(request + "\n")
        self.process.stdin.flush()
        return self.line()

    def end(self):
        self.process.stdin.close()
        try:
            return self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return "did not end"


class Member:
    """One connection to the host; messages are a 7-byte little-endian header and a payload."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.buffer = b""
        self.notices = []  # ids of every type 5 that came

    def send(self, kind, to, sender, payload=b""):
        self.sock.sendall(struct.pack("<BHHH", kind, len(payload), to, sender) + payload)

    def create(self, name, hidden):
        field = name.encode()[:127].ljust(128, b"\0")
        self.send(CREATE, 0, 0, struct.pack("<iHBB", -1, 0xFFFE, hidden, 0) + field)

    def read(self, seconds=5):
        """The next message as (type, to, from, payload); a type 5 is noted on the way."""
        deadline = time.monotonic() + seconds
        while True:
            if len(self.buffer) >= 7:
                kind, length, to, sender = struct.unpack("<BHHH", self.buffer[:7])
                if len(self.buffer) >= 7 + length:
                    payload = self.buffer[7:7 + length]
                    self.buffer = self.buffer[7 + length:]
                    if kind == LEFT:
                        self.notices += [v for (v,) in struct.iter_unpack("<H", payload)]
                    return kind, to, sender, payload
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            self.sock.settimeout(left)
            try:
                more = self.sock.recv(65536)
            except socket.timeout:
                return None
            if not more:
                return None
            self.buffer += more

    def answer(self, kind, seconds=5):
        """The first message of that type: an answer is taken only by its own type."""
        deadline = time.monotonic() + seconds
        others = []
        while time.monotonic() < deadline:
            message = self.read(deadline - time.monotonic())
            if message is None:
                break
            if message[0] == kind:
                return message, others
            others.append(message)
        return None, others

    def request(self, kind, asker, payload=b""):
        self.send(kind, 0, asker, payload)
        message, others = self.answer(kind)
        texts = [m for m in others if m[0] == TEXT]
        check(f"texts that came while request {kind} waited", texts, [])
        if message is None:
            failures.append(f"request {kind}: no answer")
            return None
        check(f"request {kind}: its answer's to and from", (message[1], message[2]), (asker, 0))
        return message[3]

    def number(self, kind, asker, payload=b""):
        answer = self.request(kind, asker, payload)
        return struct.unpack("<H", answer[:2])[0] if answer and len(answer) >= 2 else None


probe = Probe()
port_line = probe.line()
keeper_line = probe.line()
check("the host program's first lines", (port_line.split()[0], keeper_line.split()[0]), ("port", "keeper"))
port, keeper = int(port_line.split()[1]), int(keeper_line.split()[1])
member = Member(port)

# The hidden player for requests, then two visible ones: creates are answered in order.
member.create("query", 1)
(kind, query, sender, payload), _ = member.answer(CREATED)
check("the hidden player's answer", (sender, payload), (0, b""))
member.create("pyth", 0)
member.create("", 0)
first, _ = member.answer(CREATED)
second, _ = member.answer(CREATED)
named, unnamed = first[1], second[1]
ids = [query, named, unnamed]
check("three new ids, each a player id and none twice",
      (len(set(ids)), all(101 <= i <= 0xFEFF for i in ids), keeper in ids), (3, True, False))

# The hidden player is not counted nor listed; the one with an empty name is, named "NO_DATA".
check("count", member.number(COUNT, query), 3)
listed = [member.number(ID_BY_INDEX, query, struct.pack("<H", i)) for i in range(4)]
check("ids by index, oldest first, 0 past the end", listed, [keeper, named, unnamed, 0])
for who, name in ((keeper, b"keeper"), (named, b"pyth"), (unnamed, b"NO_DATA"), (query, b"query"),
                  (0xFEFE, b"NO_DATA")):
    check(f"name of {who}", member.request(NAME_OF_ID, query, struct.pack("<H", who)), name)
check("ping", member.number(PING, query), 1)


def texts_until(expected_count, seconds=5):
    """Type 3 messages, until that many came (or the time is up)."""
    got = []
    deadline = time.monotonic() + seconds
    while len(got) < expected_count and time.monotonic() < deadline:
        message = member.read(deadline - time.monotonic())
        if message is None:
            break
        if message[0] == TEXT:
            got.append((message[1], message[2], message[3]))
    return got


# A text to one player, and its echo to the sender.
member.send(TEXT, keeper, named, b"hello")
check("the keeper's echo", texts_until(1), [(named, keeper, b"echo:hello")])

# To everybody: every visible player but the sender, each copy addressed to its receiver; the
# hidden player gets none.
member.send(TEXT, EVERYBODY, named, b"all")
check("a text to everybody, and the echo",
      sorted(texts_until(2)), sorted([(unnamed, named, b"all"), (named, keeper, b"echo:all")]))

# To 0: dropped without a word. In another player's name: dropped. Empty: delivered. Each text
# that reaches the keeper comes back before the next is read, so when the echo of "last" comes,
# every earlier one that reached it has come back too.
member.send(TEXT, 0, named, b"to nobody")
member.send(TEXT, keeper, keeper, b"forged")
member.send(TEXT, keeper, named, b"")
member.send(TEXT, keeper, named, b"last")
check("what came back", texts_until(2), [(named, keeper, b"echo:"), (named, keeper, b"echo:last")])
check("what the keeper was sent", probe.ask("texts"), "texts 4")
check("nothing else came", texts_until(1, 0.3), [])

# A removal is told to every connection, this one too.
member.send(REMOVE, 0, unnamed)
deadline = time.monotonic() + 5
while unnamed not in member.notices and time.monotonic() < deadline:
    member.read(deadline - time.monotonic())
check("the notice of the removed player", unnamed in member.notices, True)
check("count after the removal", member.number(COUNT, query), 2)

# Leaving: the host program hears of the visible players that left, newest first, and not of
# the hidden one; its count falls by as many.
member.sock.close()
count = None
for _ in range(50):
    count = probe.ask("count")
    if count == "count 1":
        break
    time.sleep(0.1)
check("the host's count once the member left", count, "count 1")
check("the players the host program heard had left", probe.ask("left"), f"left {named} {unnamed}")
check("the host program's end", probe.end(), 0)

for f in failures:
    print("FAIL " + f)
print(f"session_member_crosscheck: {len(failures)} differences from the page")
sys.exit(1 if failures else 0)
