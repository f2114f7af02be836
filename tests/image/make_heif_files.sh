#!/usr/bin/env bash
# Writes the HEIF and AVIF files the image tests decode, with libheif's and
# libavif's own encoders, from small PNGs drawn here. The pictures are flat
# blocks, so that lossy coding keeps each block's colour within a few levels.
set -euo pipefail
out="$1"
tools="$(cd "$(dirname "$0")/../../tools" && pwd)"
mkdir -p "$out"
cd "$out"
IM=/usr/bin/convert
# png OUTPUT ARGS...: plain PNGs, without the chunks that would give them
# colours of their own.
png() {
  local output="$1"
  shift
  $IM "$@" -strip -define png:exclude-chunks=gAMA,cHRM,sRGB,bKGD,tIME,tEXt,zTXt,iTXt "$output"
}

# 64 × 48: red top left, green top right, blue bottom left, grey elsewhere.
png PNG24:corners.png -size 64x48 xc:'#808080' -fill '#ff0000' -draw 'rectangle 0,0 15,11' -fill '#00ff00' \
  -draw 'rectangle 48,0 63,11' -fill '#0000ff' -draw 'rectangle 0,36 15,47' -depth 8
# 128 × 128, the same corners, for a 2 × 2 grid of 64 × 64 tiles.
png PNG24:corners128.png -size 128x128 xc:'#808080' -fill '#ff0000' -draw 'rectangle 0,0 31,31' -fill '#00ff00' \
  -draw 'rectangle 96,0 127,31' -fill '#0000ff' -draw 'rectangle 0,96 31,127' -depth 8
# Left half opaque red, right half blue at alpha 128.
png PNG32:alpha.png -size 32x32 xc:'#ff0000ff' \( -size 32x32 xc:'#0000ff80' \) +append -depth 8
# 16 bits: a horizontal ramp from black to white.
png PNG48:deep.png -size 64x16 gradient: -rotate 90 -depth 16
# sRGB (200, 100, 50) as Display P3 stores it.
png PNG24:p3.png -size 32x32 xc:'rgb(187,105,62)' -depth 8

# An EXIF block (TIFF, big-endian) with orientation 6.
printf 'MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00' > exif6.bin

heif-enc -q 92 -o plain.heic corners.png >/dev/null
heif-enc -L -p chroma=444 --matrix_coefficients=0 -o lossless.heic corners.png >/dev/null
heif-enc -L -p chroma=444 --matrix_coefficients=0 -o alpha.heic alpha.png >/dev/null
heif-enc -b 10 -q 95 -p chroma=444 -o deep10.heic deep.png >/dev/null

avifenc -s 8 --min 0 --max 8 corners.png plain.avif >/dev/null
avifenc -s 8 -l corners.png lossless.avif >/dev/null
avifenc -s 8 -l alpha.png alpha.avif >/dev/null
avifenc -s 8 -l -p alpha.png alpha_premultiplied.avif >/dev/null
avifenc -s 8 -d 10 -y 444 --min 0 --max 0 deep.png deep10.avif >/dev/null 2>&1
avifenc -s 8 -d 12 -y 444 --min 0 --max 0 deep.png deep12.avif >/dev/null 2>&1
avifenc -s 8 -l --cicp 12/13/0 p3.png p3.avif >/dev/null
avifenc -s 8 -l -g 2x2 corners128.png grid.avif >/dev/null
# Turned a quarter anticlockwise by irot, with an EXIF orientation that asks
# for another turn: the container's rotation alone counts.
avifenc -s 8 -l --irot 1 --exif exif6.bin corners.png irot90_exif6.avif >/dev/null
avifenc -s 8 -l --imir 1 corners.png imir1.avif >/dev/null
avifenc -s 8 -l --crop 0,0,32,24 corners.png clap.avif >/dev/null
# A sequence of two frames (brand avis; avifenc gives it an alpha plane):
# the first is the picture.
png PNG24:cyan.png -size 64x48 xc:'#00ffff' -depth 8
avifenc -s 10 -l corners.png cyan.png sequence.avif >/dev/null
# Wider than the encoder's 8000-pixel side.
png PNG24:wide.png -size 8200x16 xc:'#406080' -depth 8
avifenc -s 10 wide.png wide.avif >/dev/null
rm -f wide.png
# Laid out as a phone's photo: HEVC tiles (here 3 × 2 of 256, the last
# column and row partly outside the picture) under a grid, Display P3 nclx.
png PNG24:tiled.png -size 600x400 gradient:'#ff4000-#0040ff' -fill '#20c040' -draw 'circle 300,200 300,60' \
  -fill '#ffffff' -draw 'rectangle 0,0 40,399' -depth 8
python3 "$tools/make_tiled_heic.py" --size 600x400 --tile 256 --quality 80 tiled.png tiled_p3.heic 2>/dev/null
touch .complete
