#!/usr/bin/env bash
# PSNR of the resizing step against ImageMagick's -resize on a folder of
# images, at the longest sides given (default 2560 and 1280). Images no
# larger than a limit are skipped at it (they are not resized).
#   bench/resize_quality.sh BUILD_DIR CORPUS_DIR [SIDE...]
# One line per image and side: name, side, output size, PSNR (dB) against
# the default filter and against -filter Lanczos.
set -euo pipefail
build="$1"; corpus="$2"; shift 2
sides=("$@"); [ ${#sides[@]} -gt 0 ] || sides=(2560 1280)
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
printf 'file\tside\tsize\tpsnr_default\tpsnr_lanczos\n'
for f in "$corpus"/*; do
  case "$f" in *.jpg|*.jpeg|*.png|*.webp) ;; *) continue ;; esac
  name=$(basename "$f")
  # Upright first, as the compression sees the image.
  convert "$f[0]" -auto-orient "$tmp/src.png"
  read -r w h < <(identify -format '%w %h\n' "$tmp/src.png")
  for side in "${sides[@]}"; do
    [ "$w" -gt "$side" ] || [ "$h" -gt "$side" ] || continue
    read -r ow oh < <("$build/orlinex-resize-dump" "$side" "$f" "$tmp/ours.pam")
    convert "$tmp/src.png" -resize "${ow}x${oh}!" "$tmp/im.png"
    convert "$tmp/src.png" -filter Lanczos -resize "${ow}x${oh}!" "$tmp/iml.png"
    a=$(compare -metric PSNR "$tmp/ours.pam" "$tmp/im.png" null: 2>&1 || true)
    b=$(compare -metric PSNR "$tmp/ours.pam" "$tmp/iml.png" null: 2>&1 || true)
    printf '%s\t%s\t%sx%s\t%s\t%s\n' "$name" "$side" "$ow" "$oh" "$a" "$b"
  done
done
