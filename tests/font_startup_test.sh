#!/usr/bin/env bash
# font_startup_test.sh <probe> <sbx_pack>: start-up's default font in each place it may be.
set -u
probe=$1
pack=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Not 1: the Xvfb wrapper retries on 1.
fail() { echo "FAIL: $*"; exit 2; }

# A 256 x 128 font of 16 x 16 cells: "H" inks columns 0..9, "i" columns 0..1.
/usr/bin/python3 - "$dir/font.png" <<'PY' || fail "no font image"
import sys
from PIL import Image
im = Image.new("RGBA", (256, 128), (0, 0, 0, 0))
for c, cols in ((ord("H"), range(0, 10)), (ord("i"), range(0, 2))):
    for x in cols:
        for y in range(3, 12):
            im.putpixel(((c % 16) * 16 + x, (c // 16) * 16 + y), (255, 255, 255, 255))
im.save(sys.argv[1])
PY
printf 'not a picture' > "$dir/corrupt.png"
builtin="font 0 image 128x64 cell 8x8 width 16 error 0"
loaded="font 0 image 256x128 cell 16x16 width 14 error 0"

# run <case> <expected line>: the probe in its own folder, set up by the caller.
run() {
  local out
  out=$(cd / && TMPDIR="$dir/$1" timeout 30 "$dir/$1/probe" 2>"$dir/$1.err") || fail "$1: exit code $?: $(cat "$dir/$1.err")"
  [ "$(head -n 1 <<<"$out")" = "$2" ] || fail "$1: '$(head -n 1 <<<"$out")', expected '$2'"
}
fresh() { mkdir -p "$dir/$1/Media" && cp "$probe" "$dir/$1/probe"; }

fresh none
run none "$builtin"

fresh loose
cp "$dir/font.png" "$dir/loose/Media/smalfont.png"
run loose "$loaded"

# Media/smalfont.png comes before smalfont.png.
fresh order
cp "$dir/font.png" "$dir/order/Media/smalfont.png"
cp "$dir/corrupt.png" "$dir/order/smalfont.png"
run order "$loaded"

fresh beside
cp "$dir/font.png" "$dir/beside/smalfont.png"
run beside "$loaded"

# Only in the archive appended to the program itself: resolved to a memory file.
fresh archive
mkdir "$dir/archive/pack"
cp "$dir/font.png" "$dir/archive/pack/SMALFONT.PNG"
"$pack" --append "$dir/archive/probe" "$dir/archive/pack" >/dev/null || fail "packing"
rm -r "$dir/archive/pack"
run archive "$loaded"

# A default font that does not load leaves the built-in font; the error is cleared.
fresh corrupt
cp "$dir/corrupt.png" "$dir/corrupt/Media/smalfont.png"
run corrupt "$builtin"
echo "default font at start-up: ok"
