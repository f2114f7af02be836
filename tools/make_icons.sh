#!/bin/sh
# Renders the logo drawing (ui/logo.svg) into every picture the program and the
# desktop need: the page's logo, the hicolor theme icons and the raw 32 × 32
# RGBA window icon that the program embeds. Run by hand after changing the
# drawing; the outputs are committed so that a build needs no SVG renderer.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
svg="$root/ui/logo.svg"
app=com.orlinex.desktop

rsvg-convert -w 256 -h 256 "$svg" -o "$root/ui/logo.png"

for size in 16 24 32 48 64 128 256; do
  dir="$root/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$dir/$app.png"
done
mkdir -p "$root/icons/hicolor/scalable/apps"
cp "$svg" "$root/icons/hicolor/scalable/apps/$app.svg"

# The window icon is the 32 px PNG decoded to plain RGBA rows. rsvg-convert
# writes 8-bit RGBA without interlacing, so undoing the per-row filters is all
# the decoding there is; anything else is refused rather than misread.
python3 - "$root/icons/hicolor/32x32/apps/$app.png" "$root/icons/window-icon-32.rgba" <<'PY'
import struct, sys, zlib

src, dst = sys.argv[1], sys.argv[2]
data = open(src, 'rb').read()
if data[:8] != b'\x89PNG\r\n\x1a\n':
    sys.exit('not a PNG: ' + src)
pos, idat, header = 8, b'', None
while pos < len(data):
    length, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b'IHDR':
        header = struct.unpack('>IIBBBBB', body)
    elif kind == b'IDAT':
        idat += body
    pos += 12 + length
width, height, depth, colour, _, _, interlace = header
if (width, height, depth, colour, interlace) != (32, 32, 8, 6, 0):
    sys.exit('expected a 32 x 32 8-bit RGBA PNG without interlacing, got %r' % (header,))

raw, bpp, stride = zlib.decompress(idat), 4, 32 * 4
out, prev = bytearray(), bytearray(stride)
for y in range(height):
    kind = raw[y * (stride + 1)]
    row = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for x in range(stride):
        a = row[x - bpp] if x >= bpp else 0
        b = prev[x]
        c = prev[x - bpp] if x >= bpp else 0
        if kind == 1:
            row[x] = (row[x] + a) & 255
        elif kind == 2:
            row[x] = (row[x] + b) & 255
        elif kind == 3:
            row[x] = (row[x] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            row[x] = (row[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        elif kind != 0:
            sys.exit('unknown PNG row filter %d' % kind)
    out += row
    prev = row
open(dst, 'wb').write(bytes(out))
PY
