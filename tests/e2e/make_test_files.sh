#!/usr/bin/env bash
# Makes the real images the end-to-end scenarios pick, drop and upload.
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"
IM=/usr/bin/convert
$IM -size 640x480 gradient:'#3a6ea5-#f0c040' -swirl 120 -quality 88 photo.jpg
$IM -size 320x200 gradient:'#20a060-#102040' -swirl 60 photo.png
$IM -size 120x90 xc:'#4f8cff' -fill white -draw 'circle 60,45 60,80' anim0.gif
$IM -size 120x90 xc:'#ff8c4f' anim1.gif
$IM -delay 20 anim0.gif anim1.gif -loop 0 anim.gif
rm -f anim0.gif anim1.gif
$IM -size 200x150 plasma:fractal -quality 90 photo.webp 2>/dev/null || $IM -size 200x150 gradient:red-blue photo.webp
printf 'this is not an image\n' > notes.txt
# About 5 MB of noise: a PNG that no encoder shrinks much.
$IM -size 1300x1300 xc: +noise Random -depth 8 noise.png
$IM -size 3000x2000 gradient:'#112233-#ddeeff' -swirl 200 -quality 92 large.jpg
cp photo.jpg '<img src=x onerror=alert(1)>.jpg'
touch .complete
