#!/usr/bin/python3
"""Runs the engine's Blowfish benchmark and OpenSSL's on the same machine, prints the ratio.

Usage: cipher_vs_openssl.py CIPHER_BENCH
"""
import json
import re
import subprocess
import sys

OPENSSL = ["openssl", "speed", "-seconds", "3", "-bytes", "1024",
           "-provider", "legacy", "-provider", "default", "-evp", "bf-ecb"]


def main(bench):
    run = subprocess.run([bench, "--benchmark_filter=BM_BlowfishEncode1024", "--benchmark_min_time=3",
                          "--benchmark_format=json"], capture_output=True, text=True, check=True)
    ours = json.loads(run.stdout)["benchmarks"][0]["bytes_per_second"]
    speed = subprocess.run(OPENSSL, capture_output=True, text=True, check=True)
    match = re.search(r"^bf-ecb\s+([0-9.]+)k\s*$", speed.stdout, re.I | re.M)
    if not match:
        print("no bf-ecb figure in:\n" + speed.stdout, file=sys.stderr)
        return 1
    theirs = float(match.group(1)) * 1000
    print("command: %s" % " ".join(OPENSSL))
    print("engine  Blowfish ECB 1024 bytes: %.1f MB/s" % (ours / 1e6))
    print("OpenSSL Blowfish ECB 1024 bytes: %.1f MB/s" % (theirs / 1e6))
    print("ratio engine/OpenSSL: %.2f" % (ours / theirs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
