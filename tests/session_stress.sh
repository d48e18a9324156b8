#!/usr/bin/env bash
# session_stress.sh [tests] [copies] [rounds]: the network tests that host sessions and use loopback
# ports, `copies` (4) of the test program at a time for `rounds` (5) rounds, beside a process
# that keeps taking loopback ports as other programs do: short connections between 127.0.0.x
# addresses to listeners of its own (some from ports taken at bind, left waiting out their
# close), ports bound and closed again, listeners on ports the system chose. A test that can lose its port to somebody else fails here. Prints each round's failures
# and what the port taker did; the exit code is the number of failed test runs (at most 255).
# `tests` is the net test program (build/net/brindle_net_tests); STRESS_FILTER picks the tests.
# Not part of `make test`: a run takes minutes.
program=${1:-build/net/brindle_net_tests}
copies=${2:-4}
rounds=${3:-5}
filter=${STRESS_FILTER:-'Session.*:SessionCommands.*:SessionCrowd.*:SocketLayer.*:SocketCommands.*:HttpDownload.*'}
# The connect flood (which ctest runs on its own) is run here too, each copy's in its turn.
[ -x "$program" ] || { echo "session_stress.sh: no test program at $program" >&2; exit 255; }
scratch=$(mktemp -d)
taker=

stop_taker() {
  if [ -n "$taker" ]; then
    kill "$taker" 2>/dev/null
    wait "$taker" 2>/dev/null
  fi
  taker=
}
trap 'stop_taker; rm -rf "$scratch"' EXIT

python3 - >"$scratch/taker.txt" 2>&1 <<'EOF' &
import signal, socket, sys, threading, time

stop = threading.Event()
counts = {"connections": 0, "bound clients": 0, "found ports": 0, "listeners": 0, "refused binds": 0}
lock = threading.Lock()

def count(what, n=1):
    with lock:
        counts[what] += n

# A client bound to an address of its own takes its port at connect, as a client that binds
# nothing does: bound at bind, the ends left waiting out their close would take the ports
# that programs binding port 0 are given, and leave them (every test on this machine) none.
BIND_ADDRESS_NO_PORT = getattr(socket, "IP_BIND_ADDRESS_NO_PORT", 24)

def connections(source):
    # A listener of its own and bursts of connections to it from 127.0.0.<source>: each takes
    # an ephemeral port, half of them end with a reset.
    while not stop.is_set():
        listener = socket.socket()
        try:
            listener.bind(("127.0.0.1", 0))
            listener.listen(128)
        except OSError:
            count("refused binds")
            listener.close()
            time.sleep(0.005)
            continue
        port = listener.getsockname()[1]
        clients, accepted = [], []
        try:
            for i in range(32):
                c = socket.socket()
                c.setsockopt(socket.IPPROTO_IP, BIND_ADDRESS_NO_PORT, 1)
                c.bind(("127.0.0.%d" % source, 0))
                c.connect(("127.0.0.1", port))
                clients.append(c)
                accepted.append(listener.accept()[0])
            for i, c in enumerate(clients):
                if i % 2:
                    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\1\0\0\0\0\0\0\0")
                c.close()
            count("connections", len(clients))
        except OSError:
            pass
        for s in clients + accepted:
            s.close()
        listener.close()

def bound_clients():
    # Fifty connections a second from 127.0.0.2-5 whose ports are taken at bind, the ports that
    # programs binding 0 are given, each left waiting out its close for a minute: some three
    # thousand such ports are held at any time, a fifth of them, while the rest stay free.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(128)
    port = listener.getsockname()[1]
    n = 0
    while not stop.is_set():
        c = socket.socket()
        try:
            c.bind(("127.0.0.%d" % (2 + n % 4), 0))
            c.connect(("127.0.0.1", port))
            served = listener.accept()[0]
            c.close()  # the client closes first: the wait is its port's
            served.close()
            count("bound clients")
        except OSError:
            count("refused binds")
            c.close()
        n += 1
        time.sleep(0.02)
    listener.close()

def found_ports():
    # A port found by binding 0 and closing, then bound again and listened on for a moment, as a
    # test that looks for a free port does.
    while not stop.is_set():
        probe = socket.socket()
        try:
            probe.bind(("127.0.0.1", 0))
        except OSError:
            count("refused binds")
            probe.close()
            time.sleep(0.005)
            continue
        port = probe.getsockname()[1]
        probe.close()
        again = socket.socket()
        again.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            again.bind(("0.0.0.0", port))
            again.listen(8)
            count("found ports")
            time.sleep(0.002)
        except OSError:
            count("refused binds")
        again.close()

def listeners():
    # Listeners on every address on a port the system chose, kept a few milliseconds.
    while not stop.is_set():
        s = socket.socket()
        try:
            s.bind(("0.0.0.0", 0))
            s.listen(8)
            count("listeners")
            time.sleep(0.005)
        except OSError:
            count("refused binds")
            time.sleep(0.005)
        s.close()

def report(*_):
    stop.set()

signal.signal(signal.SIGTERM, report)
workers = [threading.Thread(target=connections, args=(1 + i % 4,), daemon=True) for i in range(4)]
workers += [threading.Thread(target=w, daemon=True) for w in (bound_clients, found_ports, listeners)]
start = time.time()
for w in workers:
    w.start()
while not stop.is_set():
    stop.wait(0.5)
seconds = time.time() - start
print("port taker, %.0f s: %s" % (seconds, ", ".join("%d %s (%.0f a second)" % (n, k, n / seconds)
                                                      for k, n in counts.items())))
sys.stdout.flush()
EOF
taker=$!

failed=0
for round in $(seq "$rounds"); do
  pids=()
  for copy in $(seq "$copies"); do
    "$program" --gtest_also_run_disabled_tests --gtest_filter="$filter" >"$scratch/round$round.copy$copy.txt" 2>&1 &
    pids+=($!)
  done
  round_failed=0
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}"
    status=$?
    log="$scratch/round$round.copy$((i + 1)).txt"
    if [ "$status" -ne 0 ]; then
      round_failed=$((round_failed + 1))
      names=$(grep '^\[  FAILED  \] [A-Za-z]' "$log" | grep -v ' listed below' | sed 's/^\[  FAILED  \] //; s/ (.*//' |
        sort -u | tr '\n' ' ')
      echo "round $round, copy $((i + 1)): exit $status; failed: ${names:-(none named; the end of its output follows)}"
      if [ -n "$names" ]; then
        # What each failed test printed, from its start to its end.
        awk '/^\[ RUN      \]/ { out = "" } { out = out "    " $0 "\n" }
             /^\[  FAILED  \] [A-Za-z].*\(/ { printf "%s", out; out = "" }' "$log"
      else
        tail -5 "$log"
      fi
    fi
  done
  tests=$(grep -h '^\[==========\] [0-9]* tests' "$scratch"/round"$round".copy*.txt | awk '{n += $2} END {print n + 0}')
  echo "round $round: $copies copies, $tests tests run, $round_failed copies failed"
  failed=$((failed + round_failed))
done
stop_taker
cat "$scratch/taker.txt"
echo "session_stress.sh: $failed of $((copies * rounds)) test runs failed"
exit $((failed > 255 ? 255 : failed))
