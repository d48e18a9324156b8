#!/usr/bin/python3
"""Checks the engine's text cipher against the Blowfish of Python's cryptography package.

The engine reads each 4-byte group little-endian where the package reads it big-endian,
so groups are reversed before and after the package's ECB step.
Usage: cipher_crosscheck.py CIPHER_CLI
"""
import random
import subprocess
import sys
import warnings

warnings.filterwarnings("ignore")  # the package marks Blowfish as deprecated
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402


def swap_groups(data):
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def reference_encrypt(key, text):
    padded = text + b"\0" * (-len(text) % 8)
    enc = Cipher(algorithms.Blowfish(key), modes.ECB()).encryptor()
    return swap_groups(enc.update(swap_groups(padded)) + enc.finalize()).hex()


def reference_decrypt(key, hex_text):
    data = bytes.fromhex(hex_text)
    data += b"\0" * (-len(data) % 8)
    dec = Cipher(algorithms.Blowfish(key), modes.ECB()).decryptor()
    plain = swap_groups(dec.update(swap_groups(data)) + dec.finalize())
    return plain.split(b"\0", 1)[0]


def main(cli):
    rng = random.Random(20120328)
    cases = []  # (request line, expected answer, description)
    for key_len in (5, 8, 9):
        for n in range(0, 41):
            key = bytes(rng.randrange(32, 127) for _ in range(key_len))
            text = bytes(rng.randrange(1, 256) for _ in range(n))
            cipher = reference_encrypt(key, text)
            what = "key %d bytes, text %d bytes" % (key_len, n)
            cases.append(("E %s %s" % (key.hex(), text.hex() or "-"), cipher or "-", "encrypt " + what))
            # The package's ciphertext, in upper case, deciphered by the engine.
            cases.append(("D %s %s" % (key.hex(), cipher.upper() or "-"), text.hex() or "-", "decrypt " + what))
            # Arbitrary ciphertext: both sides cut at the first zero byte.
            junk = bytes(rng.randrange(256) for _ in range(n)).hex()
            cases.append(("D %s %s" % (key.hex(), junk or "-"), reference_decrypt(key, junk).hex() or "-",
                          "decrypt junk " + what))
    request = "".join(line + "\n" for line, _, _ in cases)
    run = subprocess.run([cli], input=request, capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        print("cipher front end failed: %d %s" % (run.returncode, run.stderr), file=sys.stderr)
        return 1
    answers = run.stdout.split("\n")
    failures = 0
    for i, (line, expected, what) in enumerate(cases):
        got = answers[i] if i < len(answers) else "<missing>"
        if got != expected:
            failures += 1
            print("%s: %s\n  expected %s\n  got      %s" % (what, line, expected, got), file=sys.stderr)
    print("%d cases, %d failures" % (len(cases), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
