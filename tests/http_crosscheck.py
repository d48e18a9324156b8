#!/usr/bin/python3
"""The engine's HTTP download against servers of Python's standard library on loopback.

A raw socketserver peer records the request bytes exactly; http.server serves files and
its own error page. Every server runs on a thread on port 0 and is shut down at the end.
Usage: http_crosscheck.py HTTP_FETCH
"""
import http.server
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading

FETCH = sys.argv[1]
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


def fetch(*args):
    return subprocess.run([FETCH, *map(str, args)], capture_output=True, timeout=30)


class Serving:
    def __init__(self, server):
        self.server = server
        self.thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self.server.server_address[1]

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()
        self.thread.join(5)


class RawPeer(socketserver.BaseRequestHandler):
    reply = b""
    requests = []

    def handle(self):
        self.request.settimeout(5)
        data = b""
        while b"\r\n\r\n" not in data and len(data) < 65536:
            chunk = self.request.recv(4096)
            if not chunk:
                break
            data += chunk
        RawPeer.requests.append(data)
        self.request.sendall(RawPeer.reply)


class QuietFiles(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def main():
    work = tempfile.mkdtemp(prefix="brindle-http-")
    out = os.path.join(work, "global.ini")

    # The request exactly, and a body with a zero byte stored whole.
    body = b"line one\r\n\x00binary\xff\r\neof\r\n"
    RawPeer.reply = b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body
    RawPeer.requests = []
    with Serving(socketserver.TCPServer(("127.0.0.1", 0), RawPeer)) as port:
        r = fetch("file", "127.0.0.1", port, "/123/nothgread.php?isoud=ab01&eakcs=ff", out)
        check("raw download exit", r.returncode, 0)
        check("request bytes", RawPeer.requests,
              [b"GET /123/nothgread.php?isoud=ab01&eakcs=ff HTTP/1.0\r\nHost:127.0.0.1\r\n"
               b"Accept: */*\r\nUser-Agent: Brindle\r\n\r\n"])
        check("raw body", open(out, "rb").read(), body)
        r = fetch("text", "127.0.0.1", port, "/", 100)
        check("text stops at the zero byte", r.stdout, b"line one\r\n")

    # A standard file server: the file's bytes; a missing file's error page is not taken, and
    # the file fetched before stays as it was.
    served = os.path.join(work, "served")
    os.mkdir(served)
    content = bytes(range(256)) * 300
    with open(os.path.join(served, "scores.bin"), "wb") as f:
        f.write(content)
    handler = lambda *a, **k: QuietFiles(*a, directory=served, **k)  # noqa: E731
    with Serving(http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)) as port:
        r = fetch("file", "127.0.0.1", port, "/scores.bin", out)
        check("file server exit", r.returncode, 0)
        check("file server body", open(out, "rb").read(), content)
        r = fetch("file", "127.0.0.1", port, "/missing.bin", out)
        check("404 exit", r.returncode, 1)
        check("404 leaves the old file", open(out, "rb").read(), content)
        check("404 leaves nothing beside it", sorted(os.listdir(work)), ["global.ini", "served"])

    # A path that would add a header line reaches no server.
    RawPeer.requests = []
    with Serving(socketserver.TCPServer(("127.0.0.1", 0), RawPeer)) as port:
        r = fetch("file", "127.0.0.1", port, "/a\r\nX-Injected: 1", out)
        check("injected path exit", r.returncode, 1)
    check("injected path reached nobody", RawPeer.requests, [])

    shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
