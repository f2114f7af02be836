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
# A camera-style portrait: stored 1600 × 900 with EXIF orientation 6 (turn a
# quarter clockwise to view), a red block in the stored top-left corner that
# shows at the upright top-right. The EXIF block is spliced in after SOI.
$IM -size 1600x900 xc:'#2050c0' -fill '#e02020' -draw 'rectangle 0,0 399,299' -quality 90 portrait-stored.jpg
python3 - portrait-stored.jpg portrait6.jpg <<'PY'
import struct, sys
jpeg = open(sys.argv[1], 'rb').read()
tiff = b'MM\x00\x2a' + struct.pack('>I', 8) + struct.pack('>H', 1) + struct.pack('>HHIHH', 0x0112, 3, 1, 6, 0) + struct.pack('>I', 0)
app1 = b'Exif\x00\x00' + tiff
open(sys.argv[2], 'wb').write(jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + jpeg[2:])
PY
rm -f portrait-stored.jpg
# A camera photo with its shooting details, the location, a serial number and
# an owner, stored 800 × 600 with orientation 6 (a red block in the stored
# top-left corner, at the upright top-right); and the same picture whose EXIF
# block cannot be read (a Make of 256 bytes stored far beyond its end).
$IM -size 800x600 xc:'#2050c0' -fill '#e02020' -draw 'rectangle 0,0 199,149' -quality 90 camera-plain.jpg
cp camera-plain.jpg camera6.jpg
exiftool -q -q -overwrite_original -EXIF:Make=Camco -EXIF:Model='X 1' -EXIF:LensModel='L 50mm F1.8' \
  -EXIF:DateTimeOriginal='2024:05:01 10:20:30' -EXIF:OffsetTimeOriginal=+02:00 -EXIF:ExposureTime=1/250 \
  -EXIF:FNumber=2.8 -EXIF:ISO=400 -EXIF:FocalLength=50 -EXIF:GPSLatitude=48.85 -EXIF:GPSLatitudeRef=N \
  -EXIF:GPSLongitude=2.35 -EXIF:GPSLongitudeRef=E -EXIF:SerialNumber=SN123 -EXIF:OwnerName=Alice \
  -EXIF:Orientation#=6 camera6.jpg
python3 - camera-plain.jpg broken-exif.jpg <<'PY'
import struct, sys
jpeg = open(sys.argv[1], 'rb').read()
tiff = b'II*\x00' + struct.pack('<IHHHII', 8, 1, 0x010F, 2, 0x100, 0x100000) + struct.pack('<I', 0)
app1 = b'Exif\x00\x00' + tiff
open(sys.argv[2], 'wb').write(jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + jpeg[2:])
PY
rm -f camera-plain.jpg
# Phone formats: a HEIC 640 × 480 with a red block at the top right, and an
# AVIF of the same picture stored as is but turned a quarter clockwise by its
# irot box (upright 480 × 640, the red block at the bottom right). Written
# from a true-colour PNG: heif-enc misreads the colours of a palette PNG.
$IM -size 640x480 xc:'#2050c0' -fill '#e02020' -draw 'rectangle 480,0 639,119' -strip PNG24:phone.png
heif-enc -q 80 -o phone.heic phone.png >/dev/null
avifenc -s 8 --irot 3 phone.png turned.avif >/dev/null
rm -f phone.png
# A panorama wider than the 8000-pixel rule.
$IM -size 9000x300 gradient:'#204060-#e0c080' pano.png
# A 4K screenshot-sized PNG, for a paste large enough to take a while.
$IM -size 3840x2160 gradient:'#1e2430-#c8d8f0' -swirl 90 screenshot4k.png
touch .complete
