#!/bin/bash
# Compares orlinex-bench with cwebp file by file, side by side in one run.
#
#   bench/compare_cwebp.sh [BUILD_DIR] [CORPUS_DIR] [REPEAT]
#
# For every image of the corpus it alternates single runs of the command's
# whole native path (orlinex-bench) and of `cwebp -q 82 -m 4 -metadata none`
# REPEAT times and reports medians: our in-process milliseconds and process
# CPU time, cwebp's wall-clock milliseconds per process, its own
# decode+encode time (its -v report, which leaves out process start-up and
# file output) and its CPU time, and the ratios. Peak resident memory comes
# from /usr/bin/time. The last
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
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b+0 > 0) printf "%.2f", a/b; else print "n/a"}'; }
# Runs a command under /usr/bin/time; appends its CPU milliseconds (user +
# system) and peak resident megabytes to the two files named.
timed() {
  local cpu="$1" rss="$2"; shift 2
  /usr/bin/time -f '%U %S %M' -o "$TMP/time" "$@"
  local rc=$?
  awk '{printf "%.0f\n", ($1+$2)*1000}' "$TMP/time" >> "$cpu"
  awk '{printf "%.0f\n", $3/1024}' "$TMP/time" >> "$rss"
  return $rc
}

printf '%-30s %9s %10s %8s %8s %8s %8s %8s %6s %6s %6s %6s %9s %9s %s\n' \
  file bytes size ours_ms our_cpu cw_ms cw_core cw_cpu r_ms r_cpu our_MB cw_MB our_out cw_out argb_same
for f in "$CORPUS"/*.jpg "$CORPUS"/*.png "$CORPUS"/*.gif "$CORPUS"/*.webp; do
  [ -e "$f" ] || continue
  name=$(basename "$f")
  for k in ours ourcpu ourrss cw cwcore cwcpu cwrss; do : > "$TMP/$k"; done
  cw_ok=1
  for _ in $(seq "$REPEAT"); do
    line=$(timed "$TMP/ourcpu" "$TMP/ourrss" "$BENCH" compress --out "$TMP/ours-out" "$f" || true)
    echo "$line" | awk -F'\t' 'NF==6 {print $6}' >> "$TMP/ours"
    if [ "$cw_ok" = 1 ]; then
      t0=$(date +%s%N)
      if timed "$TMP/cwcpu" "$TMP/cwrss" cwebp -v -q 82 -m 4 -metadata none "$f" -o "$TMP/cw.webp" \
           2> "$TMP/cw.log" >/dev/null; then
        t1=$(date +%s%N)
        awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.1f\n", (b-a)/1e6}' >> "$TMP/cw"
        awk '/Time to (read input|encode picture)/ {s += $NF + 0} END {printf "%.1f\n", s*1000}' "$TMP/cw.log" >> "$TMP/cwcore"
      else
        cw_ok=0
      fi
    fi
  done
  ours_ms=$(median < "$TMP/ours"); our_cpu=$(median < "$TMP/ourcpu"); our_mb=$(sort -g "$TMP/ourrss" | tail -1)
  w=$(echo "$line" | awk -F'\t' 'NF==6 {print $2 "x" $3}')
  our_out=$(echo "$line" | awk -F'\t' 'NF==6 {print $5}')
  if [ "$cw_ok" = 1 ]; then
    cw_ms=$(median < "$TMP/cw"); cw_core=$(median < "$TMP/cwcore"); cw_cpu=$(median < "$TMP/cwcpu")
    cw_mb=$(sort -g "$TMP/cwrss" | tail -1); cw_out=$(stat -c %s "$TMP/cw.webp")
  else
    cw_ms=n/a; cw_core=n/a; cw_cpu=n/a; cw_mb=n/a; cw_out=n/a
  fi
  # The lossy output against the same encode from an ARGB picture.
  "$BENCH" compress --reference-argb --out "$TMP/argb-out" "$f" >/dev/null || true
  if [ -e "$TMP/ours-out/$name.webp" ] && cmp -s "$TMP/ours-out/$name.webp" "$TMP/argb-out/$name.webp"; then
    same=yes
  else
    same=NO
  fi
  # r_ms: our in-process median against cwebp's own decode+encode time, the
  # stricter of the two wall-clock comparisons; r_cpu: CPU time of the two
  # processes, which other load on the machine disturbs far less.
  printf '%-30s %9s %10s %8s %8s %8s %8s %8s %6s %6s %6s %6s %9s %9s %s\n' \
    "$name" "$(stat -L -c %s "$f")" "${w:-?}" "$ours_ms" "$our_cpu" "$cw_ms" "$cw_core" "$cw_cpu" \
    "$(ratio "$ours_ms" "$cw_core")" "$(ratio "$our_cpu" "$cw_cpu")" "$our_mb" "$cw_mb" "${our_out:-?}" "$cw_out" "$same"
done
