#!/bin/bash
# Compares orlinex-bench with cwebp file by file, side by side in one run.
#
#   bench/compare_cwebp.sh [BUILD_DIR] [CORPUS_DIR] [REPEAT]
#
# For every image of the corpus it alternates single runs of the command's
# whole native path (orlinex-bench) and of `cwebp -q 82 -m 4 -metadata none`
# REPEAT times and reports medians: our milliseconds, cwebp's wall-clock
# milliseconds per process, cwebp's own decode+encode time (its -v report,
# which leaves out process start-up and file output) and both ratios. Peak
# resident memory of one run each comes from /usr/bin/time -v. The last
# column checks that the lossy output, whose picture is imported straight to
# YUV, is byte for byte the file that an ARGB picture gives.
set -euo pipefail
BUILD="${1:-build}"
CORPUS="${2:-bench-corpus}"
REPEAT="${3:-5}"
BENCH="$BUILD/orlinex-bench"
[ -x "$BENCH" ] || { echo "no $BENCH; build the orlinex-bench target first" >&2; exit 2; }
command -v cwebp >/dev/null || { echo "cwebp missing (Debian package webp)" >&2; exit 2; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

median() { sort -g | awk '{v[NR]=$1} END {if (NR==0) {print "n/a"} else if (NR%2) {print v[(NR+1)/2]} else {printf "%.1f\n", (v[NR/2]+v[NR/2+1])/2}}'; }
now_ms() { date +%s%N | awk '{printf "%.1f\n", $1/1e6}'; }
peak_mb() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F: '/Maximum resident set size/ {printf "%.0f\n", $2/1024}'; }

printf '%-30s %9s %11s %9s %9s %9s %6s %6s %7s %7s %9s %9s %s\n' \
  file bytes size ours_ms cwebp_ms cw_core ratio r_core our_MB cw_MB our_out cw_out argb_same
for f in "$CORPUS"/*.jpg "$CORPUS"/*.png "$CORPUS"/*.gif "$CORPUS"/*.webp; do
  [ -e "$f" ] || continue
  name=$(basename "$f")
  : > "$TMP/ours"; : > "$TMP/cw"; : > "$TMP/cwcore"
  cw_ok=1
  for _ in $(seq "$REPEAT"); do
    line=$("$BENCH" compress --out "$TMP/ours-out" "$f" || true)
    echo "$line" | awk -F'\t' 'NF==6 {print $6}' >> "$TMP/ours"
    if [ "$cw_ok" = 1 ]; then
      t0=$(now_ms)
      if cwebp -v -q 82 -m 4 -metadata none "$f" -o "$TMP/cw.webp" 2> "$TMP/cw.log" >/dev/null; then
        t1=$(now_ms)
        awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f\n", b-a}' >> "$TMP/cw"
        awk '/Time to (read input|encode picture)/ {s += $NF + 0} END {printf "%.1f\n", s*1000}' "$TMP/cw.log" >> "$TMP/cwcore"
      else
        cw_ok=0
      fi
    fi
  done
  ours_ms=$(median < "$TMP/ours")
  w=$(echo "$line" | awk -F'\t' 'NF==6 {print $2 "x" $3}')
  our_out=$(echo "$line" | awk -F'\t' 'NF==6 {print $5}')
  our_mb=$(peak_mb "$BENCH" compress "$f")
  if [ "$cw_ok" = 1 ]; then
    cw_ms=$(median < "$TMP/cw"); cw_core=$(median < "$TMP/cwcore")
    ratio=$(awk -v a="$ours_ms" -v b="$cw_ms" 'BEGIN {printf "%.2f", a/b}')
    r_core=$(awk -v a="$ours_ms" -v b="$cw_core" 'BEGIN {printf "%.2f", a/b}')
    cw_mb=$(peak_mb cwebp -q 82 -m 4 -metadata none "$f" -o "$TMP/cw.webp")
    cw_out=$(stat -c %s "$TMP/cw.webp")
  else
    cw_ms=n/a; cw_core=n/a; ratio=n/a; r_core=n/a; cw_mb=n/a; cw_out=n/a
  fi
  # The lossy output against the same encode from an ARGB picture.
  "$BENCH" compress --reference-argb --out "$TMP/argb-out" "$f" >/dev/null || true
  if [ -e "$TMP/ours-out/$name.webp" ] && cmp -s "$TMP/ours-out/$name.webp" "$TMP/argb-out/$name.webp"; then
    same=yes
  else
    same=NO
  fi
  printf '%-30s %9s %11s %9s %9s %9s %6s %6s %7s %7s %9s %9s %s\n' \
    "$name" "$(stat -c %s "$f")" "${w:-?}" "$ours_ms" "$cw_ms" "$cw_core" "$ratio" "$r_core" "$our_mb" "$cw_mb" \
    "${our_out:-?}" "$cw_out" "$same"
done
