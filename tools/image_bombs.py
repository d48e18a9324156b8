#!/usr/bin/python3
"""Makes image files that are small (or sparse) on disk but huge as pictures, for the tests of
the readers' memory bounds. PNG and BMP pictures are black, JPEG pictures mid grey (128).

    image_bombs.py OUTDIR [NAME...]     only the files named, when names are given

PNG: zero rows compress to almost nothing. JPEG: one-bit Huffman codes for "no change" and
"end of block", so a block costs two bits (baseline) or less (progressive, with end-of-band
runs). BMP: the pixel rows are a hole in a sparse file.
"""
import os
import struct
import sys
import zlib

OUT = "."
ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))
SAMPLES = {0: 1, 2: 3}


def path(name):
    return os.path.join(OUT, name)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(name, width, height, depth, ctype, interlaced=False):
    """A black picture: every row filter 0 and zero samples, compressed as it is made."""
    packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9, zlib.Z_RLE)
    idat = []
    passes = ADAM7 if interlaced else ((0, 0, 1, 1),)
    for (x0, y0, dx, dy) in passes:
        columns = (width - x0 + dx - 1) // dx if width > x0 else 0
        rows = (height - y0 + dy - 1) // dy if height > y0 else 0
        if columns == 0 or rows == 0:
            continue
        row = bytes(1 + (columns * SAMPLES[ctype] * depth + 7) // 8)
        batch = max(1, (1 << 20) // len(row))
        done = 0
        while done < rows:
            n = min(batch, rows - done)
            idat.append(packer.compress(row * n))
            done += n
    idat.append(packer.flush())
    with open(path(name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, 1 if interlaced else 0)))
        f.write(chunk(b"IDAT", b"".join(idat)))
        f.write(chunk(b"IEND", b""))


class Bits:
    """JPEG entropy-coded bits: most significant first, 0xFF stuffed, padded with ones."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc = self.n = 0

    def done(self):
        if self.n:
            self.put((1 << (8 - self.n)) - 1, 8 - self.n)
        return bytes(self.out)


def segment(marker, body):
    return b"\xff" + bytes((marker,)) + struct.pack(">H", len(body) + 2) + body


def one_code_table(table_class, symbol):
    """A Huffman table of a single one-bit code, "0", for the symbol."""
    return segment(0xC4, bytes((table_class << 4,)) + bytes((1,)) + bytes(15) + bytes((symbol,)))


def jpeg_grey(name, width, height, progressive):
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    head = b"\xff\xd8" + segment(0xDB, b"\x00" + bytes([1] * 64))
    head += segment(0xC2 if progressive else 0xC0, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    head += one_code_table(0, 0x00)  # DC: difference category 0
    if not progressive:
        head += one_code_table(1, 0x00)  # AC: end of block
        scan = segment(0xDA, b"\x01\x01\x00\x00\x3f\x00")
        # Two zero bits a block: no 0xFF can arise, the scan is plain zero bytes.
        data = bytes((blocks * 2 + 7) // 8)
        if blocks * 2 % 8:
            data = data[:-1] + bytes(((1 << (8 - blocks * 2 % 8)) - 1,))
        body = scan + data
    else:
        dc = segment(0xDA, b"\x01\x01\x00\x00\x00\x00")
        data = bytes((blocks + 7) // 8)
        if blocks % 8:
            data = data[:-1] + bytes(((1 << (8 - blocks % 8)) - 1,))
        # The bands 1 to 63 of every block in end-of-band runs of up to 32767 blocks.
        ac = one_code_table(1, 0xE0) + segment(0xDA, b"\x01\x01\x00\x01\x3f\x00")
        bits = Bits()
        left = blocks
        while left:
            run = min(left, 32767)
            bits.put(0, 1)
            bits.put(run - (1 << 14), 14)
            left -= run
        body = dc + data + ac + bits.done()
    with open(path(name), "wb") as f:
        f.write(head + body + b"\xff\xd9")


def bmp_sparse(name, width, height, bits):
    """A 40-byte-header BMP whose rows are never written: the file system gives zeros."""
    palette = b"\x00\x00\x00\x00\xff\xff\xff\x00" if bits == 1 else b""
    stride = (width * bits + 31) // 32 * 4
    offset = 54 + len(palette)
    size = offset + stride * height
    header = b"BM" + struct.pack("<IHHI", size, 0, 0, offset)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, stride * height, 2835, 2835, 0, 0)
    with open(path(name), "wb") as f:
        f.write(header + palette)
        f.truncate(size)


BOMBS = {
    "rgb_20000.png": lambda n: png(n, 20000, 20000, 8, 2),
    "grey1_32767.png": lambda n: png(n, 32767, 32767, 1, 0),
    "grey1_interlaced_32767.png": lambda n: png(n, 32767, 32767, 1, 0, interlaced=True),
    "grey_16384.png": lambda n: png(n, 16384, 16384, 8, 0),
    "grey_8192.png": lambda n: png(n, 8192, 8192, 8, 0),
    "rgb_20000x1000.png": lambda n: png(n, 20000, 1000, 8, 2),
    "grey_20000.jpg": lambda n: jpeg_grey(n, 20000, 20000, False),
    "grey_progressive_20000.jpg": lambda n: jpeg_grey(n, 20000, 20000, True),
    "grey_8192.jpg": lambda n: jpeg_grey(n, 8192, 8192, False),
    "rgb24_20000.bmp": lambda n: bmp_sparse(n, 20000, 20000, 24),
    "bits1_32767.bmp": lambda n: bmp_sparse(n, 32767, 32767, 1),
}


def main():
    global OUT
    if len(sys.argv) < 2 or any(n not in BOMBS for n in sys.argv[2:]):
        sys.exit(__doc__)
    OUT = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    for name in sys.argv[2:] or BOMBS:
        BOMBS[name](name)


if __name__ == "__main__":
    main()
