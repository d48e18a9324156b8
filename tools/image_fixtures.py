#!/usr/bin/python3
"""Makes the image-reader fixtures: BMP, PNG and JPEG files, each with the pixels an
independent decoder gives for it (PIL for BMP and PNG, djpeg for JPEG).

    image_fixtures.py GROUP OUTDIR      GROUP is bmp, png, jpeg or corpus

OUTDIR gets the files, NAME.rgba beside each readable one (u32 width, u32 height, little-endian,
then RGBA bytes, top row first) and cases.txt with one line "NAME ok|fail|any" per file:
ok must load and match NAME.rgba, fail must be refused, any must only not crash.
"""
import io
import os
import random
import struct
import subprocess
import sys
import zlib

from PIL import Image

OUT = "."
CASES = []


def path(name):
    return os.path.join(OUT, name)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def write_ref(name, width, height, rgba):
    assert len(rgba) == width * height * 4
    write(name + ".rgba", struct.pack("<II", width, height) + bytes(rgba))


def ref_from_pil(name, image=None):
    im = image if image is not None else Image.open(path(name))
    im.load()
    if im.mode in ("I", "I;16", "I;16B"):
        # 16-bit grey: the reader keeps the high byte
        values = [v >> 8 for v in im.getdata()]
        rgba = bytearray()
        for v in values:
            rgba += bytes((v, v, v, 255))
        write_ref(name, im.width, im.height, rgba)
        return
    write_ref(name, im.width, im.height, im.convert("RGBA").tobytes())


def case(name, expect):
    CASES.append((name, expect))


def pixels(width, height, colours, seed):
    rng = random.Random(seed)
    return [[rng.randrange(colours) for _ in range(width)] for _ in range(height)]


# ----------------------------------------------------------------------------------------
# BMP


def bmp_file(width, height, bits, rows, palette=None, header=40, compression=0, masks=None,
             top_down=False, palette_entry=None, offset=None, planes=1):
    """rows: file rows as already packed bytes (without padding), in file order."""
    stride = (width * bits + 31) // 32 * 4
    data = b"".join(r + bytes(stride - len(r)) for r in rows)
    pal = b""
    if palette is not None:
        size = 3 if header == 12 else 4
        for (r, g, b) in palette:
            pal += bytes((b, g, r)) + (b"\0" if size == 4 else b"")
    extra = b""
    if masks is not None:
        extra = struct.pack("<III", *masks)
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, planes, bits)
    else:
        h = -height if top_down else height
        info = struct.pack("<IiiHHIIiiII", header, width, h, planes, bits, compression, len(data), 2835, 2835, 0, 0)
        info += bytes(header - 40)
    pixel_offset = 14 + len(info) + len(extra) + len(pal) if offset is None else offset
    body = info + extra + pal + data
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, pixel_offset) + body


def pack_indices(row, bits):
    out = bytearray()
    acc = 0
    n = 0
    for v in row:
        acc = (acc << bits) | v
        n += bits
        if n == 8:
            out.append(acc)
            acc = n = 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def write_ppm(name, width, height, rgb_rows):
    data = b"".join(bytes(c for px in row for c in px) for row in rgb_rows)
    write(name, b"P6\n%d %d\n255\n" % (width, height) + data)


def make_bmp():
    rng = random.Random(7)
    # netpbm: 40- and 12-byte headers with the palettes it chooses
    for kind in ("windows", "os2"):
        for bpp, widths, ncolours in ((1, (1, 5, 9, 33), 2), (4, (1, 5, 9, 33), 16), (8, (7,), 200), (24, (7, 33), 0)):
            for w in widths:
                h = 3
                if ncolours:
                    colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(ncolours)]
                    rows = [[colours[rng.randrange(ncolours)] for _ in range(w)] for _ in range(h)]
                else:
                    rows = [[(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(w)] for _ in range(h)]
                ppm = "src_%s_%d_%d.ppm" % (kind, bpp, w)
                write_ppm(ppm, w, h, rows)
                name = "netpbm_%s_%d_w%d.bmp" % (kind, bpp, w)
                with open(path(name), "wb") as f:
                    subprocess.run(["ppmtobmp", "-" + kind, "-bpp=%d" % bpp, path(ppm)], stdout=f,
                                   stderr=subprocess.DEVNULL, check=True)
                os.remove(path(ppm))
                ref_from_pil(name)
                case(name, "ok")

    # PIL: 1, 8 (palette and grey), 24 and 32 bits
    im = Image.new("1", (13, 6))
    im.putdata([rng.randrange(2) * 255 for _ in range(13 * 6)])
    im.save(path("pil_1.bmp"))
    im = Image.new("P", (11, 5))
    im.putpalette(bytes(rng.randrange(256) for _ in range(768)))
    im.putdata([rng.randrange(256) for _ in range(55)])
    im.save(path("pil_8.bmp"))
    im = Image.new("L", (9, 4))
    im.putdata([rng.randrange(256) for _ in range(36)])
    im.save(path("pil_grey.bmp"))
    im = Image.new("RGB", (10, 7))
    im.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(70)])
    im.save(path("pil_24.bmp"))
    im = Image.new("RGBA", (6, 5))
    im.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(30)])
    im.save(path("pil_32.bmp"))
    for n in ("pil_1.bmp", "pil_8.bmp", "pil_grey.bmp", "pil_24.bmp", "pil_32.bmp"):
        ref_from_pil(n)
        case(n, "ok")

    # Hand-made: top-down and bottom-up forms of one picture, 16 bits, bit fields
    w, h = 5, 4
    rgb = [[(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(w)] for _ in range(h)]
    packed = [bytes(c for (r, g, b) in row for c in (b, g, r)) for row in rgb]
    write("bottom_up_24.bmp", bmp_file(w, h, 24, list(reversed(packed))))
    write("top_down_24.bmp", bmp_file(w, h, 24, packed, top_down=True))
    for n in ("bottom_up_24.bmp", "top_down_24.bmp"):
        ref_from_pil(n)
        case(n, "ok")

    words = [[0x7FFF, 0x001F, 0x03E0, 0x7C00, 0x0000, 0x4210, 0x1234]] + \
            [[rng.randrange(0x8000) for _ in range(7)] for _ in range(2)]
    rows16 = [b"".join(struct.pack("<H", v) for v in row) for row in words]
    write("rgb555.bmp", bmp_file(7, 3, 16, rows16))
    write("bitfields555.bmp", bmp_file(7, 3, 16, rows16, compression=3, masks=(0x7C00, 0x03E0, 0x001F)))
    rows32 = [b"".join(bytes((rng.randrange(256), rng.randrange(256), rng.randrange(256), 0)) for _ in range(4))
              for _ in range(3)]
    write("bitfields32.bmp", bmp_file(4, 3, 32, rows32, compression=3, masks=(0xFF0000, 0xFF00, 0xFF)))
    for n in ("rgb555.bmp", "bitfields555.bmp", "bitfields32.bmp"):
        ref_from_pil(n)
        case(n, "ok")

    # A short palette whose indices stay inside it
    pal = [(10, 20, 30), (200, 100, 50), (0, 255, 0), (255, 0, 128)]
    idx = pixels(6, 3, 4, 3)
    write("short_palette_8.bmp", bmp_file(6, 3, 8, [bytes(r) for r in idx], palette=pal))
    ref_from_pil("short_palette_8.bmp")
    case("short_palette_8.bmp", "ok")

    # Hostile files
    good = bmp_file(w, h, 24, list(reversed(packed)))
    write("truncated.bmp", good[:len(good) - 7])
    case("truncated.bmp", "fail")
    write("truncated_header.bmp", good[:30])
    case("truncated_header.bmp", "fail")
    write("width0.bmp", bmp_file(0, 3, 24, [b""] * 3))
    case("width0.bmp", "fail")
    write("height0.bmp", bmp_file(3, 0, 24, []))
    case("height0.bmp", "fail")
    neg = bytearray(good)
    struct.pack_into("<i", neg, 18, -5)
    write("negative_width.bmp", bytes(neg))
    case("negative_width.bmp", "fail")
    write("huge_os2.bmp", bmp_file(40000, 1, 24, [bytes(120000)], header=12))
    case("huge_os2.bmp", "fail")
    huge = bytearray(good)
    struct.pack_into("<ii", huge, 18, 40000, 40000)
    write("huge_40000.bmp", bytes(huge))
    case("huge_40000.bmp", "fail")
    # 30000 x 30000 claimed, a few bytes held: refused before anything is allocated
    big = bytearray(good)
    struct.pack_into("<ii", big, 18, 30000, 30000)
    write("big_claim.bmp", bytes(big))
    case("big_claim.bmp", "fail")
    write("palette_too_big.bmp", bmp_file(4, 2, 1, [b"\x50", b"\xa0"], palette=[(0, 0, 0), (255, 255, 255), (1, 2, 3)]))
    case("palette_too_big.bmp", "fail")
    write("index_past_palette.bmp", bmp_file(4, 2, 8, [bytes((0, 1, 2, 10)), bytes(4)], palette=pal))
    case("index_past_palette.bmp", "fail")
    write("no_palette_8.bmp", bmp_file(4, 2, 8, [bytes(4), bytes(4)]))
    case("no_palette_8.bmp", "fail")
    write("rle8.bmp", bmp_file(4, 2, 8, [bytes(4), bytes(4)], palette=pal, compression=1))
    case("rle8.bmp", "fail")
    write("masks565.bmp", bmp_file(7, 3, 16, rows16, compression=3, masks=(0xF800, 0x07E0, 0x001F)))
    case("masks565.bmp", "fail")
    write("header124.bmp", bmp_file(w, h, 24, list(reversed(packed)), header=124))
    case("header124.bmp", "fail")
    write("header108.bmp", bmp_file(w, h, 24, list(reversed(packed)), header=108))
    case("header108.bmp", "fail")
    write("bits2.bmp", bmp_file(4, 2, 2, [b"\x1b", b"\xe4"], palette=pal))
    case("bits2.bmp", "fail")
    write("offset_past_end.bmp", bmp_file(w, h, 24, list(reversed(packed)), offset=0x7FFFFFF0))
    case("offset_past_end.bmp", "fail")
    write("not_bmp.bmp", b"BX" + good[2:])
    case("not_bmp.bmp", "fail")
    write("empty.bmp", b"")
    case("empty.bmp", "fail")


# ----------------------------------------------------------------------------------------
# PNG: an encoder of our own, so that every colour type, depth, filter and interlacing
# can be made; PIL decodes the result for the reference.


def chunk(kind, data, bad_crc=False):
    crc = zlib.crc32(kind + data) & 0xFFFFFFFF
    if bad_crc:
        crc ^= 0x5A5A5A5A
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)


SAMPLES = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in samples)
    if depth == 8:
        return bytes(samples)
    return pack_indices(samples, depth)


def filter_rows(rows, bpp):
    out = bytearray()
    prev = bytes(len(rows[0])) if rows else b""
    for i, row in enumerate(rows):
        ftype = i % 5
        line = bytearray()
        for x, v in enumerate(row):
            a = row[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if ftype == 0:
                p = 0
            elif ftype == 1:
                p = a
            elif ftype == 2:
                p = b
            elif ftype == 3:
                p = (a + b) // 2
            else:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
            line.append((v - p) & 255)
        out += bytes((ftype,)) + line
        prev = row
    return bytes(out)


def png_bytes(width, height, depth, ctype, image, palette=None, trns=None, interlace=False, extra=b""):
    """image: rows of pixels, each pixel a tuple of samples."""
    bpp = max(1, SAMPLES[ctype] * depth // 8)
    raw = b""
    passes = ADAM7 if interlace else ((0, 0, 1, 1),)
    for (x0, y0, dx, dy) in passes:
        rows = []
        for y in range(y0, height, dy):
            samples = [s for x in range(x0, width, dx) for s in image[y][x]]
            if samples:
                rows.append(pack_row(samples, depth))
        if rows:
            raw += filter_rows(rows, bpp)
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, ctype, 0, 0, 1 if interlace else 0))
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(p) for p in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    out += extra
    out += chunk(b"IDAT", zlib.compress(raw, 9))
    out += chunk(b"IEND", b"")
    return out


def random_image(width, height, ctype, depth, rng, palette_size=None):
    top = (1 << depth) - 1 if palette_size is None else palette_size - 1
    return [[tuple(rng.randint(0, top) for _ in range(SAMPLES[ctype])) for _ in range(width)] for _ in range(height)]


def make_png():
    rng = random.Random(11)
    specs = [
        ("grey8", 13, 7, 8, 0), ("grey1", 9, 5, 1, 0), ("grey2", 9, 5, 2, 0), ("grey4", 9, 5, 4, 0),
        ("grey16", 6, 4, 16, 0), ("rgb8", 13, 7, 8, 2), ("rgb16", 7, 5, 16, 2), ("rgba8", 11, 6, 8, 6),
        ("rgba16", 5, 5, 16, 6),
    ]
    for name, w, h, depth, ctype in specs:
        data = png_bytes(w, h, depth, ctype, random_image(w, h, ctype, depth, rng))
        write(name + ".png", data)
        ref_from_pil(name + ".png")
        case(name + ".png", "ok")
    for name, w, h, depth, ctype in (("interlaced_rgb8", 19, 13, 8, 2), ("interlaced_rgba8", 10, 9, 8, 6),
                                     ("interlaced_grey4", 11, 10, 4, 0)):
        data = png_bytes(w, h, depth, ctype, random_image(w, h, ctype, depth, rng), interlace=True)
        write(name + ".png", data)
        ref_from_pil(name + ".png")
        case(name + ".png", "ok")
    # palettes, with and without transparency
    for depth in (1, 2, 4, 8):
        n = min(1 << depth, 40)
        pal = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(n)]
        img = random_image(10, 6, 3, depth, rng, palette_size=n)
        write("palette%d.png" % depth, png_bytes(10, 6, depth, 3, img, palette=pal))
        trns = bytes(rng.randrange(256) for _ in range(max(1, n // 2)))
        write("palette%d_trns.png" % depth, png_bytes(10, 6, depth, 3, img, palette=pal, trns=trns))
        for name in ("palette%d.png" % depth, "palette%d_trns.png" % depth):
            ref_from_pil(name)
            case(name, "ok")
    pal = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(16)]
    img = random_image(12, 12, 3, 4, rng, palette_size=16)
    write("interlaced_palette4.png", png_bytes(12, 12, 4, 3, img, palette=pal, trns=b"\x00\x80", interlace=True))
    ref_from_pil("interlaced_palette4.png")
    case("interlaced_palette4.png", "ok")
    # RGB with a transparent colour: arrives as RGBA
    img = random_image(6, 4, 2, 8, rng)
    img[1][2] = img[3][0] = (10, 20, 30)
    write("rgb_trns.png", png_bytes(6, 4, 8, 2, img, trns=struct.pack(">HHH", 10, 20, 30)))
    ref_from_pil("rgb_trns.png")
    case("rgb_trns.png", "ok")
    # grey with alpha is refused
    write("grey_alpha.png", png_bytes(5, 5, 8, 4, random_image(5, 5, 4, 8, rng)))
    case("grey_alpha.png", "fail")

    # Hostile files
    img = random_image(8, 8, 2, 8, rng)
    good = png_bytes(8, 8, 8, 2, img)
    bad = bytearray(good)
    bad[29] ^= 0xFF  # IHDR's CRC
    write("bad_crc_ihdr.png", bytes(bad))
    case("bad_crc_ihdr.png", "fail")
    bad = bytearray(good)
    bad[len(good) - 12 - 1] ^= 0xFF  # IDAT's CRC, just before IEND
    write("bad_crc_idat.png", bytes(bad))
    case("bad_crc_idat.png", "fail")
    # a bad CRC in an ancillary chunk is only a warning: the image loads
    name = "bad_crc_text.png"
    write(name, png_bytes(8, 8, 8, 2, img, extra=chunk(b"tEXt", b"Comment\0hello", bad_crc=True)))
    ref_from_pil(name, Image.open(io.BytesIO(good)))
    case(name, "ok")
    idat_end = len(good) - 12
    write("truncated_idat.png", good[:idat_end - 20])
    case("truncated_idat.png", "fail")
    write("no_iend.png", good[:idat_end])
    case("no_iend.png", "fail")
    huge = png_bytes(1, 1, 8, 2, [[(1, 2, 3)]])
    huge = huge[:8] + chunk(b"IHDR", struct.pack(">IIBBBBB", 100000, 1, 8, 2, 0, 0, 0)) + huge[33:]
    write("huge_ihdr.png", huge)
    case("huge_ihdr.png", "fail")
    big = png_bytes(1, 1, 8, 2, [[(1, 2, 3)]])
    big = big[:8] + chunk(b"IHDR", struct.pack(">IIBBBBB", 30000, 30000, 8, 2, 0, 0, 0)) + big[33:]
    write("big_claim.png", big)
    case("big_claim.png", "fail")
    write("bad_signature0.png", b"X" + good[1:])
    case("bad_signature0.png", "fail")
    write("not_png.png", b"GIF89a" + bytes(40))
    case("not_png.png", "fail")
    # palette index past the entries: the library must not read outside its palette
    pal = [(1, 2, 3), (4, 5, 6)]
    write("index_past_palette.png", png_bytes(4, 2, 8, 3, [[(0,), (1,), (200,), (255,)]] * 2, palette=pal))
    case("index_past_palette.png", "any")
    write("garbage_idat.png", good[:8 + 25] + chunk(b"IDAT", bytes(rng.randrange(256) for _ in range(60))) +
          chunk(b"IEND", b""))
    case("garbage_idat.png", "fail")


# ----------------------------------------------------------------------------------------
# JPEG: cjpeg makes them, djpeg -nosmooth decodes the reference


def read_pnm(data):
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    pos += 1
    magic, w, h = fields[0], int(fields[1]), int(fields[2])
    body = data[pos:]
    rgba = bytearray()
    if magic == b"P5":
        for v in body[:w * h]:
            rgba += bytes((v, v, v, 255))
    else:
        for i in range(w * h):
            rgba += body[3 * i:3 * i + 3] + b"\xff"
    return w, h, rgba


def jpeg_source(w, h, rng):
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            row.append(((x * 255) // max(1, w - 1), (y * 255) // max(1, h - 1),
                        (128 + rng.randrange(-30, 31)) & 255))
        rows.append(row)
    return rows


def make_jpeg():
    rng = random.Random(5)
    w, h = 37, 29
    write_ppm("source.ppm", w, h, jpeg_source(w, h, rng))
    made = [
        ("colour444.jpg", ["-sample", "1x1"]),
        ("colour420.jpg", ["-sample", "2x2"]),
        ("grey.jpg", ["-grayscale"]),
        ("progressive.jpg", ["-progressive"]),
        ("restart.jpg", ["-restart", "1"]),
    ]
    for name, options in made:
        with open(path(name), "wb") as f:
            subprocess.run(["cjpeg", "-quality", "85"] + options + [path("source.ppm")], stdout=f, check=True)
        decoded = subprocess.run(["djpeg", "-nosmooth", "-pnm", path(name)], capture_output=True, check=True).stdout
        write_ref(name, *read_pnm(decoded))
        case(name, "ok")
    os.remove(path("source.ppm"))

    with open(path("colour444.jpg"), "rb") as f:
        good = f.read()
    sos = good.index(b"\xff\xda")
    write("truncated.jpg", good[:sos + (len(good) - sos) // 2])
    case("truncated.jpg", "fail")
    with open(path("progressive.jpg"), "rb") as f:
        progressive = f.read()
    write("truncated_progressive.jpg", progressive[:len(progressive) * 3 // 4])
    case("truncated_progressive.jpg", "fail")
    write("header_only.jpg", good[:sos])
    case("header_only.jpg", "fail")
    write("garbage_after_soi.jpg", b"\xff\xd8" + bytes(rng.randrange(256) for _ in range(300)))
    case("garbage_after_soi.jpg", "fail")
    sof = good.index(b"\xff\xc0")
    huge = bytearray(good)
    struct.pack_into(">HH", huge, sof + 5, 65000, 65000)
    write("huge_frame.jpg", bytes(huge))
    case("huge_frame.jpg", "fail")
    precision = bytearray(good)
    precision[sof + 4] = 12
    write("bad_precision.jpg", bytes(precision))
    case("bad_precision.jpg", "fail")
    dht = good.index(b"\xff\xc4")
    table = bytearray(good)
    for i in range(dht + 5, dht + 21):
        table[i] = 0xFF  # code counts no Huffman table can have
    write("bad_huffman.jpg", bytes(table))
    case("bad_huffman.jpg", "fail")
    noisy = bytearray(good)
    for i in range(sos + 20, len(good) - 2, 7):
        noisy[i] = rng.randrange(256)
    write("corrupt_scan.jpg", bytes(noisy))
    case("corrupt_scan.jpg", "any")
    # Two components: the frame names a second one that only a later scan would cover
    with open(path("grey.jpg"), "rb") as f:
        grey = f.read()
    sof = grey.index(b"\xff\xc0")
    length = struct.unpack_from(">H", grey, sof + 2)[0]
    two = grey[:sof + 2] + struct.pack(">H", length + 3) + grey[sof + 4:sof + 9] + b"\x02" + \
        grey[sof + 10:sof + 13] + b"\x02\x11\x00" + grey[sof + 2 + length:]
    write("two_components.jpg", two)
    case("two_components.jpg", "fail")
    write("not_jpeg.jpg", b"\x89PNG" + bytes(50))
    case("not_jpeg.jpg", "fail")


# ----------------------------------------------------------------------------------------
# Seeds for the fuzz targets: a few tiny files each


def make_corpus():
    rng = random.Random(3)
    os.makedirs(path("fuzz_bmp_reader"), exist_ok=True)
    os.makedirs(path("fuzz_png_reader"), exist_ok=True)
    os.makedirs(path("fuzz_jpeg_reader"), exist_ok=True)
    pal = [(0, 0, 0), (255, 255, 255), (255, 0, 128), (9, 99, 199)]
    write("fuzz_bmp_reader/p4.bmp", bmp_file(3, 2, 4, [b"\x01\x20", b"\x32\x10"], palette=pal))
    write("fuzz_bmp_reader/rgb24_top_down.bmp", bmp_file(2, 2, 24, [bytes(range(6)), bytes(range(6, 12))], top_down=True))
    write("fuzz_bmp_reader/os2_1.bmp", bmp_file(3, 2, 1, [b"\xa0", b"\x40"], palette=pal[:2], header=12))
    write("fuzz_bmp_reader/bf16.bmp", bmp_file(2, 1, 16, [b"\xff\x7f\x1f\x00"], compression=3, masks=(0x7C00, 0x03E0, 0x001F)))
    write("fuzz_png_reader/rgb8.png", png_bytes(3, 2, 8, 2, random_image(3, 2, 2, 8, rng)))
    write("fuzz_png_reader/palette2_trns.png", png_bytes(4, 3, 2, 3, random_image(4, 3, 3, 2, rng, palette_size=4),
                                                           palette=pal, trns=b"\x00\x80"))
    write("fuzz_png_reader/interlaced_grey16.png", png_bytes(5, 5, 16, 0, random_image(5, 5, 0, 16, rng), interlace=True))
    write_ppm("seed.ppm", 8, 8, jpeg_source(8, 8, rng))
    for name, options in (("baseline.jpg", []), ("progressive.jpg", ["-progressive"]), ("grey.jpg", ["-grayscale"])):
        with open(path("fuzz_jpeg_reader/" + name), "wb") as f:
            subprocess.run(["cjpeg", "-quality", "50"] + options + [path("seed.ppm")], stdout=f, check=True)
    os.remove(path("seed.ppm"))
    # CMYK as Adobe stores it (inverted, with its marker); mutations of the marker reach YCCK
    cmyk = Image.new("CMYK", (8, 8))
    cmyk.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(64)])
    cmyk.save(path("fuzz_jpeg_reader/cmyk.jpg"), quality=50)


def main():
    global OUT
    if len(sys.argv) != 3 or sys.argv[1] not in ("bmp", "png", "jpeg", "corpus"):
        sys.exit(__doc__)
    OUT = sys.argv[2]
    os.makedirs(OUT, exist_ok=True)
    {"bmp": make_bmp, "png": make_png, "jpeg": make_jpeg, "corpus": make_corpus}[sys.argv[1]]()
    with open(path("cases.txt"), "w") as f:
        for name, expect in CASES:
            f.write("%s %s\n" % (name, expect))


if __name__ == "__main__":
    main()
