#!/usr/bin/python3
"""Writes small .ddd model fixtures (binary and text forms) with struct only.

Usage: ddd_fixtures.py <binary folder> <text folder>
"""
import os
import struct
import sys

MAGIC = 0x00C6B317


def binary_v2(frames, palette, uvs, vertices):
    out = struct.pack('<Idiii', MAGIC, 2.0, len(frames), len(palette), len(uvs))
    out += b''.join(struct.pack('<I', c) for c in palette)
    out += b''.join(struct.pack('<ff', u, v) for u, v in uvs)
    for frame in frames:
        out += struct.pack('<i', len(frame))
        out += b''.join(struct.pack('<fffBB', *v) for v in frame)
    return out


def binary_packed(version, palette, uvs, origin, scale, records):
    out = struct.pack('<Idiii', MAGIC, version, 1, len(palette), len(uvs))
    out += b''.join(struct.pack('<I', c) for c in palette)
    out += b''.join(struct.pack('<ff', u, v) for u, v in uvs)
    out += struct.pack('<i3f3f', len(records), *origin, *scale)
    out += b''.join(struct.pack('<5B', *r) for r in records)
    return out


def main():
    binary_dir, text_dir = sys.argv[1], sys.argv[2]
    os.makedirs(binary_dir, exist_ok=True)
    os.makedirs(text_dir, exist_ok=True)
    strip = [(0, 0, 0, 0, 0), (0, 0, 0, 5, 1), (1, 0, 0, 5, 1), (0, 1, 0, 5, 2), (1, 1, 0, 5, 2)]
    files = {
        'strip_two_frames.ddd': binary_v2(
            [strip, [(x, y, z + 1, n, p) for x, y, z, n, p in strip]],
            [0xFFFFFFFE, 0x0000FF, 0xFFFFFF], [(0, 0), (0, -1), (1, 0), (0, -1), (1, -1)], None),
        'fan_list.ddd': binary_v2(
            [[(0, 0, 0, 0, 0), (0, 0, 0, 161, 2), (1, 0, 0, 3, 2), (1, 1, 0, 7, 2), (0, 1, 0, 9, 2),
              (0, 0, 0, 0, 1), (2, 0, 0, 5, 3), (3, 0, 0, 5, 3), (2, 1, 0, 5, 3)]],
            [0xFFFFFFFD, 0xFFFFFFFF, 0x00FF00, 0x123456], [(0.5, 0.5)] * 9, None),
        'packed_1_5.ddd': binary_packed(1.5, [0xFFFFFFFF, 0x0000FF], [(0.25, 0.75), (1, -2), (0, 0), (1, 1)],
                                        (10, 0, 0), (0.5, 1, 1),
                                        [(0, 0, 0, 0, 0), (14, 3, 255, 5, 1), (20, 0, 0, 5, 1), (10, 9, 0, 5, 1)]),
    }
    for name, data in files.items():
        with open(os.path.join(binary_dir, name), 'wb') as f:
            f.write(data)
    texts = {
        'red_triangle.txt': 'DDDA 1.1 0 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1\n',
        'quad_two_frames.txt': '# a textured quad\nDDDA 1.0\n4 0 0 1 0 1 1 0 1\n'
                               '1 200 100 50 4 0 0 1 1 2 2 3 3\n'
                               '2\n4 0 0 0 1 0 0 1 1 0 0 1 0\n4 0 0 1 1 0 1 1 1 1 0 1 1 # moved up\n',
        'two_faces.txt': 'DDDA 1.1 3 0 0 1 0 0 1\n2 10 20 30 3 0 0 1 1 2 2 40 50 60 4 0 0 1 1 2 2 3 0\n'
                         '1 4 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1 1 1 0 0 0 1\n',
    }
    for name, data in texts.items():
        with open(os.path.join(text_dir, name), 'w') as f:
            f.write(data)


if __name__ == '__main__':
    main()
