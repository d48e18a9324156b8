#!/usr/bin/python3
"""Makes image files that are small (or sparse) on disk but cost a reader far more than their
size, for the tests of the readers' bounds. PNG and BMP pictures are black, JPEG pictures mid
grey (128).

    image_bombs.py OUTDIR [NAME...]     the files named; without names, every picture of SIZES

SIZES: pictures huge for their files. PNG: zero rows compress to almost nothing. JPEG: one-bit
Huffman codes for "no change" and "end of block", so a block costs two bits (baseline) or less
(progressive, with end-of-band runs). BMP: the pixel rows are a hole in a sparse file.
CHUNKS: small PNG pictures with chunks a reader has no use for: a length that claims almost
2 GiB of a file of a few bytes, or text that inflates to megabytes.
SCANS: progressive JPEG pictures whose scans visit every block again and again: a refinement
scan repeated (an invalid progression) or a first scan repeated (a valid one); and a picture
made by cjpeg whose last refinement scan is repeated.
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


def png_parts(width, height, depth, ctype, interlaced=False):
    """A black picture: every row filter 0 and zero samples, compressed as it is made. Returns
    the signature with IHDR, the IDAT chunk and the IEND chunk."""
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
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0,
                                                               1 if interlaced else 0))
    return head, chunk(b"IDAT", b"".join(idat)), chunk(b"IEND", b"")


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def png(name, width, height, depth, ctype, interlaced=False):
    write(name, b"".join(png_parts(width, height, depth, ctype, interlaced)))


def png_claim(name, kind, after_image=False):
    """A 4x4 picture with a chunk that claims almost 2 GiB; the file ends a few bytes into it,
    before the image (83 bytes) or after it."""
    head, idat, _ = png_parts(4, 4, 8, 2)
    claim = struct.pack(">I", 0x7FFFFFF0) + kind + b"Comment\0" + bytes(34)
    write(name, head + idat + claim if after_image else head + claim)


def png_text(name, kind, count, inflated):
    """A 4x4 picture after count compressed text chunks that each inflate to `inflated` bytes."""
    packed = zlib.compress(bytes(inflated), 9)
    if kind == b"zTXt":
        body = b"Comment\0\0" + packed  # keyword, method 0
    else:
        body = b"Comment\0\1\0\0\0" + packed  # keyword, compressed, method 0, no language, no translation
    head, idat, iend = png_parts(4, 4, 8, 2)
    write(name, head + chunk(kind, body) * count + idat + iend)


def png_split_image(name):
    """The image data of a 4x4 picture in two IDAT chunks with a tEXt chunk between them."""
    head, idat, iend = png_parts(4, 4, 8, 2)
    data = idat[8:-4]
    first, second = data[:len(data) // 2], data[len(data) // 2:]
    write(name, head + chunk(b"IDAT", first) + chunk(b"tEXt", b"Comment\0between") + chunk(b"IDAT", second) + iend)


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


def eob_table():
    """AC Huffman table: end-of-band runs EOB0 to EOB14 (symbols 0x00 to 0xE0), four-bit codes in
    that order."""
    return segment(0xC4, b"\x10" + bytes((0, 0, 0, 15)) + bytes(12) + bytes(n << 4 for n in range(15)))


def put_eob_runs(bits, blocks):
    while blocks:
        run = min(blocks, 32767)
        n = run.bit_length() - 1
        bits.put(n, 4)
        bits.put(run - (1 << n), n)
        blocks -= run


def jpeg_scans(name, width, height, scans):
    """A progressive grey picture whose coefficients are all zero, in the scans given as
    (Ss, Se, Ah, Al), in that order."""
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    out = b"\xff\xd8" + segment(0xDB, b"\x00" + bytes([1] * 64))
    out += segment(0xC2, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    out += one_code_table(0, 0x00) + eob_table()
    for ss, se, ah, al in scans:
        out += segment(0xDA, b"\x01\x01\x00" + bytes((ss, se, ah << 4 | al)))
        bits = Bits()
        if ss == 0:
            for _ in range(blocks // 4096):
                bits.out += bytes(512)  # 4096 blocks of one zero bit: no change, or a refinement bit 0
            for _ in range(blocks % 4096):
                bits.put(0, 1)
        else:
            put_eob_runs(bits, blocks)
        out += bits.done()
    write(name, out + b"\xff\xd9")


# A DC and an AC first scan at full precision, then refinements (Ah > 0) of a first pass at Al 1.
FULL = [(0, 0, 0, 0), (1, 63, 0, 0)]
REFINED = [(0, 0, 0, 1), (1, 63, 0, 1), (0, 0, 1, 0), (1, 63, 1, 0)]


def jpeg_content(name, side, repeats):
    """A side x side grey picture of diagonal bands, one shade a block, made by cjpeg
    -progressive; its last scan (a refinement of the AC bands, end-of-band runs alone) repeated
    `repeats` more times."""
    import subprocess
    row = bytes(((x // 8) * 3 // 4) & 255 for x in range(side + 4096))
    source = path(name + ".pgm")
    with open(source, "wb") as f:
        f.write(b"P5 %d %d 255\n" % (side, side))
        for y in range(side):
            start = (y // 8 * 8) % 4096
            f.write(row[start:start + side])
    data = subprocess.run(["cjpeg", "-progressive", "-quality", "75", source], capture_output=True,
                          check=True).stdout
    os.remove(source)
    last = data.rindex(b"\xff\xda")
    write(name, data[:-2] + data[last:-2] * repeats + b"\xff\xd9")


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


SIZES = {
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

CHUNKS = {
    "plain_4x4.png": lambda n: png(n, 4, 4, 8, 2),
    "claim_text.png": lambda n: png_claim(n, b"tEXt"),
    "claim_ztxt.png": lambda n: png_claim(n, b"zTXt"),
    "claim_itxt.png": lambda n: png_claim(n, b"iTXt"),
    "claim_splt.png": lambda n: png_claim(n, b"sPLT"),
    "claim_private.png": lambda n: png_claim(n, b"prIv"),
    "claim_text_after_image.png": lambda n: png_claim(n, b"tEXt", after_image=True),
    "ztxt_300x7m.png": lambda n: png_text(n, b"zTXt", 300, 7 << 20),
    "itxt_300x7m.png": lambda n: png_text(n, b"iTXt", 300, 7 << 20),
    "ztxt_3x64k.png": lambda n: png_text(n, b"zTXt", 3, 64 << 10),
    "split_image.png": png_split_image,
}

SCANS = {
    "full_2048.jpg": lambda n: jpeg_scans(n, 2048, 2048, FULL),
    "first_repeated_2048.jpg": lambda n: jpeg_scans(n, 2048, 2048, FULL + [FULL[1]] * 490),
    "refined_2048.jpg": lambda n: jpeg_scans(n, 2048, 2048, REFINED),
    "refinement_repeated_2048.jpg": lambda n: jpeg_scans(n, 2048, 2048, REFINED + [REFINED[3]] * 490),
    "full_8000.jpg": lambda n: jpeg_scans(n, 8000, 8000, FULL),
    "first_repeated_8000.jpg": lambda n: jpeg_scans(n, 8000, 8000, FULL + [FULL[1]] * 490),
    "first_repeated_16.jpg": lambda n: jpeg_scans(n, 16, 16, FULL + [FULL[1]] * 100),
    "refinement_repeated_16.jpg": lambda n: jpeg_scans(n, 16, 16, REFINED + [REFINED[3]] * 20),
    "content_8000.jpg": lambda n: jpeg_content(n, 8000, 0),
    "content_repeated_8000.jpg": lambda n: jpeg_content(n, 8000, 490),
}

BOMBS = {**SIZES, **CHUNKS, **SCANS}


def main():
    global OUT
    if len(sys.argv) < 2 or any(n not in BOMBS for n in sys.argv[2:]):
        sys.exit(__doc__)
    OUT = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    for name in sys.argv[2:] or SIZES:
        BOMBS[name](name)


if __name__ == "__main__":
    main()
