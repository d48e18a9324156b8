#!/usr/bin/python3
"""Reads a media archive with Python's lzo module and compares every entry with a folder.

usage: archive_unpack.py <archive> <folder>   (the archive may sit at the end of another file)
"""
import os
import struct
import sys

import lzo


def entries(blob):
    if len(blob) < 7 or blob[-7:-4] != b"sbX":
        raise ValueError("no trailer")
    (d,) = struct.unpack("<i", blob[-4:])
    from_end = d < 0
    at = len(blob) + d if from_end else d
    while at < len(blob) and blob[at] != 0:
        n = blob[at]
        name = blob[at + 1:at + 1 + n].decode("latin-1")
        p, s = struct.unpack("<ii", blob[at + 1 + n:at + 9 + n])
        at += 9 + n
        p = len(blob) + p if from_end else p
        (u,) = struct.unpack("<i", blob[p:p + 4])
        # Raw stream: no header; fails on trailing bytes or a short output.
        data = lzo.decompress(blob[p + 4:p + s], False, max(u, 1))
        if len(data) != u:
            raise ValueError("%s: %d bytes, %d declared" % (name, len(data), u))
        yield name, data


def main():
    archive, folder = sys.argv[1], sys.argv[2]
    with open(archive, "rb") as f:
        blob = f.read()
    found = dict(entries(blob))
    wanted = {n for n in os.listdir(folder) if os.path.isfile(os.path.join(folder, n))}
    bad = 0
    if set(found) != wanted:
        print("entries differ: archive %s, folder %s" % (sorted(found), sorted(wanted)))
        bad = 1
    for name in sorted(wanted & set(found)):
        with open(os.path.join(folder, name), "rb") as f:
            if f.read() != found[name]:
                print("entry differs:", name)
                bad = 1
    print("%s: %d entries %s" % (archive, len(found), "bad" if bad else "ok"))
    return bad


if __name__ == "__main__":
    sys.exit(main())
