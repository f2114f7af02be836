#!/bin/bash
# `orlinex compress` over the benchmark list, beside `xargs -P$(nproc) cwebp`
# and, file by file, beside orlinex-bench.
#
#   bench/cli_bench.sh [BUILD_DIR] [CORPUS_DIR] [RUNS]
#
# The list is the corpus's twelve stills below 8000 pixels (the manifest's
# single-frame files) and the first four of them again: sixteen files. The
# list runs alternate (ours first on odd runs, cwebp first on even ones) and
# each writes into a fresh folder; the medians of RUNS runs are reported, wall
# time and user+system CPU time, with the ratios. Then each still alone:
# `orlinex compress -o DIR FILE` and `orlinex-bench compress --out DIR FILE`
# alternately, RUNS times, both timed as whole processes, with the bench's own
# in-process figure beside them.
set -euo pipefail
BUILD="${1:-build}"
CORPUS="${2:-/work/bench-corpus}"
RUNS="${3:-5}"
ORLINEX="$BUILD/orlinex"
BENCH="$BUILD/orlinex-bench"
for p in "$ORLINEX" "$BENCH"; do [ -x "$p" ] || { echo "no $p; build the orlinex and orlinex-bench targets" >&2; exit 2; }; done
command -v cwebp >/dev/null || { echo "cwebp missing (Debian package webp)" >&2; exit 2; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# The stills: one frame, both sides below 8000 pixels.
mapfile -t STILLS < <(awk -F'\t' 'NR > 1 && $8 == 1 && $3 < 8000 && $4 < 8000 {print $1}' "$CORPUS/MANIFEST.tsv" | sort)
[ "${#STILLS[@]}" -gt 0 ] || { echo "no stills listed in $CORPUS/MANIFEST.tsv" >&2; exit 2; }
LIST=()
for f in "${STILLS[@]}" "${STILLS[@]:0:4}"; do LIST+=("$CORPUS/$f"); done

median() { sort -g | awk '{v[NR]=$1} END {if (NR==0) {print "n/a"} else if (NR%2) {print v[(NR+1)/2]} else {printf "%.0f\n", (v[NR/2]+v[NR/2+1])/2}}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b+0 > 0) printf "%.2f", a/b; else print "n/a"}'; }
# Runs a command under /usr/bin/time; appends its wall and CPU (user+system)
# milliseconds to $TMP/$1.wall and $TMP/$1.cpu.
timed() {
  local key="$1"; shift
  /usr/bin/time -f '%e %U %S' -o "$TMP/time" "$@" > "$TMP/$key.out" 2> /dev/null
  awk '{printf "%.0f\n", $1*1000}' "$TMP/time" >> "$TMP/$key.wall"
  awk '{printf "%.0f\n", ($2+$3)*1000}' "$TMP/time" >> "$TMP/$key.cpu"
}
printf '%s\n' "${LIST[@]}" > "$TMP/list"
# The cwebp side as one program, so that /usr/bin/time times all of it: every
# file of the list by xargs, one cwebp per processor, into the folder given.
cat > "$TMP/cwebp_list.sh" <<SH
xargs -P"\$(nproc)" -I{} sh -c 'cwebp -quiet -q 82 -m 4 -metadata none "\$1" -o "\$2/\$(basename "\$1").webp"' _ {} "\$1" < "$TMP/list"
SH

echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "list: ${#LIST[@]} files, $RUNS alternating runs"
for run in $(seq "$RUNS"); do
  mkdir -p "$TMP/ours$run" "$TMP/cw$run"
  if [ $((run % 2)) = 1 ]; then
    timed ours "$ORLINEX" compress -o "$TMP/ours$run" "${LIST[@]}"
    timed cw sh "$TMP/cwebp_list.sh" "$TMP/cw$run"
  else
    timed cw sh "$TMP/cwebp_list.sh" "$TMP/cw$run"
    timed ours "$ORLINEX" compress -o "$TMP/ours$run" "${LIST[@]}"
  fi
  rm -rf "$TMP/ours$run" "$TMP/cw$run"
done
ow=$(median < "$TMP/ours.wall"); oc=$(median < "$TMP/ours.cpu")
cw=$(median < "$TMP/cw.wall"); cc=$(median < "$TMP/cw.cpu")
printf '%-34s %9s %9s\n' "" wall_ms cpu_ms
printf '%-34s %9s %9s\n' "orlinex compress -o DIR" "$ow" "$oc"
printf '%-34s %9s %9s\n' "xargs -P$(nproc) cwebp -q 82 -m 4" "$cw" "$cc"
printf '%-34s %9s %9s   (target: wall <= 0.95)\n' "ratio" "$(ratio "$ow" "$cw")" "$(ratio "$oc" "$cc")"
echo "each run's wall ms, ours: $(paste -sd' ' "$TMP/ours.wall"); cwebp: $(paste -sd' ' "$TMP/cw.wall")"

echo
printf '%-30s %9s %9s %9s %9s %9s %7s %7s\n' file bench_ms bench_wall ours_wall bench_cpu ours_cpu r_wall r_cpu
for f in "${STILLS[@]}"; do
  rm -f "$TMP"/one.* "$TMP"/bench.* "$TMP/inproc"
  for run in $(seq "$RUNS"); do
    mkdir -p "$TMP/o" "$TMP/b"
    if [ $((run % 2)) = 1 ]; then
      timed one "$ORLINEX" compress -o "$TMP/o" "$CORPUS/$f"
      timed bench "$BENCH" compress --out "$TMP/b" "$CORPUS/$f"
    else
      timed bench "$BENCH" compress --out "$TMP/b" "$CORPUS/$f"
      timed one "$ORLINEX" compress -o "$TMP/o" "$CORPUS/$f"
    fi
    awk -F'\t' 'NF==6 {print $6}' "$TMP/bench.out" >> "$TMP/inproc"
    # The same bytes as the command gives.
    cmp -s "$TMP/o/${f%.*}.webp" "$TMP/b/$f.webp" || echo "$f: output differs from orlinex-bench's" >&2
    rm -rf "$TMP/o" "$TMP/b"
  done
  bw=$(median < "$TMP/bench.wall"); bc=$(median < "$TMP/bench.cpu")
  ow=$(median < "$TMP/one.wall"); oc=$(median < "$TMP/one.cpu")
  printf '%-30s %9s %9s %9s %9s %9s %7s %7s\n' "$f" "$(median < "$TMP/inproc")" "$bw" "$ow" "$bc" "$oc" \
    "$(ratio "$ow" "$bw")" "$(ratio "$oc" "$bc")"
done
echo "bench_ms: orlinex-bench's own in-process median; *_wall, *_cpu: whole processes (target: r_wall <= 1.02)"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
