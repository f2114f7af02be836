#!/bin/bash
# Compares keeping an animation (orlinex-bench compress --animation) with
# gif2webp on the same GIFs and the same settings, side by side in one run.
#
#   bench/animation_bench.sh [--lossless] [--repeat N] [--build DIR] GIF...
#
# Lossy: gif2webp -lossy -q 82 -m 4 against the command's default quality;
# lossless: gif2webp's default (lossless, -q 75 -m 4) against "lossless":true.
# For every file it alternates single runs of each program REPEAT times and
# reports the medians of wall-clock and processor (user + system) time, the
# peak resident memory, the output sizes and the ratios (ours / gif2webp).
# Our times are those of the command's whole native path inside the process
# (as orlinex-bench reports them: envelope in to reply out), since the
# application pays its start-up once and not per file; gif2webp's are those of
# its whole process. On a loaded machine the processor time is the steadier
# figure.
set -euo pipefail
BUILD=build
REPEAT=5
LOSSLESS=0
FILES=()
while [ $# -gt 0 ]; do
  case "$1" in
    --lossless) LOSSLESS=1 ;;
    --repeat) REPEAT="$2"; shift ;;
    --build) BUILD="$2"; shift ;;
    *) FILES+=("$1") ;;
  esac
  shift
done
BENCH="$BUILD/orlinex-bench"
[ -x "$BENCH" ] || { echo "no $BENCH; build the orlinex-bench target first" >&2; exit 2; }
command -v gif2webp >/dev/null || { echo "gif2webp missing (Debian package webp)" >&2; exit 2; }
[ ${#FILES[@]} -gt 0 ] || { echo "usage: $0 [--lossless] [--repeat N] [--build DIR] GIF..." >&2; exit 2; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

median() { sort -g | awk '{v[NR]=$1} END {if (NR%2) {print v[(NR+1)/2]} else {printf "%.0f\n", (v[NR/2]+v[NR/2+1])/2}}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b+0 > 0) printf "%.3f", a/b; else print "n/a"}'; }
# Runs a command under /usr/bin/time; appends its wall and processor
# milliseconds and its peak resident megabytes to PREFIX.wall/.cpu/.rss.
timed() {
  local prefix="$1"; shift
  /usr/bin/time -f '%e %U %S %M' -o "$TMP/time" "$@" > "$TMP/stdout"
  awk '{printf "%.0f\n", $1*1000}' "$TMP/time" >> "$prefix.wall"
  awk '{printf "%.0f\n", ($2+$3)*1000}' "$TMP/time" >> "$prefix.cpu"
  awk '{printf "%.1f\n", $4/1024}' "$TMP/time" >> "$prefix.rss"
}
# Our in-process figures from orlinex-bench's own lines: the call's wall time
# and, with --breakdown, its processor time.
ours() {
  timed "$TMP/p" "$BENCH" compress --animation --breakdown "${OURS[@]}" --out "$TMP/out" "$1"
  awk -F'\t' 'NR==1 {print $6}' "$TMP/stdout" >> "$TMP/o.wall"
  awk -F'\t' '$1=="#" && $3 ~ /^cpu / {split($3, a, " "); print a[2]}' "$TMP/stdout" >> "$TMP/o.cpu"
  tail -1 "$TMP/p.rss" >> "$TMP/o.rss"
}

if [ "$LOSSLESS" = 1 ]; then OURS=(--lossless); THEIRS=(); else OURS=(); THEIRS=(-lossy -q 82 -m 4); fi
printf '%-28s %8s %6s %9s %9s %8s %8s %7s %7s %6s %6s %9s %9s %7s\n' \
  file bytes frames ours_ms g2w_ms our_cpu g2w_cpu r_wall r_cpu our_MB g2w_MB our_out g2w_out r_size
for f in "${FILES[@]}"; do
  name=$(basename "$f")
  rm -f "$TMP"/o.* "$TMP"/g.* "$TMP"/p.*
  for _ in $(seq "$REPEAT"); do
    ours "$f"
    timed "$TMP/g" gif2webp "${THEIRS[@]}" -quiet "$f" -o "$TMP/g2w.webp"
  done
  frames=$("$BENCH" compress --animation "${OURS[@]}" "$f" | cut -f7 | cut -d' ' -f1)
  ow=$(median < "$TMP/o.wall"); gw=$(median < "$TMP/g.wall")
  oc=$(median < "$TMP/o.cpu"); gc=$(median < "$TMP/g.cpu")
  os=$(stat -c %s "$TMP/out/$name.webp"); gs=$(stat -c %s "$TMP/g2w.webp")
  printf '%-28s %8s %6s %9s %9s %8s %8s %7s %7s %6s %6s %9s %9s %7s\n' "$name" "$(stat -c %s "$f")" "$frames" \
    "$ow" "$gw" "$oc" "$gc" "$(ratio "$ow" "$gw")" "$(ratio "$oc" "$gc")" \
    "$(median < "$TMP/o.rss")" "$(median < "$TMP/g.rss")" "$os" "$gs" "$(ratio "$os" "$gs")"
done
