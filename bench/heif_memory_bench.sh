#!/bin/bash
# Peak memory and processor time of a phone's 12-megapixel HEIC through
# `orlinex-bench compress`, beside the same picture as a JPEG and beside
# `vips copy in.heic out.webp[Q=82]`.
#
#   bench/heif_memory_bench.sh [BUILD_DIR] [CORPUS_DIR] [RUNS]
#
# The picture is the corpus's camera photograph scaled to 4032 × 3024. It is
# written as a phone writes it (512 × 512 HEVC tiles under a grid, Display P3
# nclx; tools/make_tiled_heic.py), as one untiled HEVC image (heif-enc), and
# as a JPEG at quality 90. Each of RUNS rounds runs every command once, in an
# order that turns from round to round, each as a whole process under
# /usr/bin/time: its peak resident memory (max RSS) and its processor time
# (user + system). The medians are reported with the ratios the targets are
# about. `tiled, one thread` is the call without spare processors (the
# application busy with other files). Last, `orlinex-bench compress
# --breakdown` on the tiled HEIC shows the decode's share.
set -euo pipefail
BUILD="${1:-build}"
CORPUS="${2:-/work/bench-corpus}"
RUNS="${3:-5}"
BENCH="$BUILD/orlinex-bench"
HERE="$(cd "$(dirname "$0")" && pwd)"
[ -x "$BENCH" ] || { echo "no $BENCH; build the orlinex-bench target" >&2; exit 2; }
for tool in vips heif-enc convert python3; do
  command -v "$tool" >/dev/null || { echo "$tool missing (see scripts/install-deps.sh)" >&2; exit 2; }
done
PHOTO="$CORPUS/01-photo-path-2560.jpg"
[ -f "$PHOTO" ] || { echo "no $PHOTO" >&2; exit 2; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

convert "$PHOTO" -strip -resize '4032x3024^' -gravity center -extent 4032x3024 +repage -depth 8 "PNG24:$TMP/photo.png"
python3 "$HERE/../tools/make_tiled_heic.py" --size 4032x3024 --tile 512 --quality 60 "$TMP/photo.png" "$TMP/tiled.heic"
heif-enc -q 60 -o "$TMP/single.heic" "$TMP/photo.png" >/dev/null
convert "$TMP/photo.png" -quality 90 -sampling-factor 4:2:0 "$TMP/photo.jpg"
mkdir -p "$TMP/out"

median() { sort -g | awk '{v[NR]=$1} END {if (NR==0) {print "n/a"} else if (NR%2) {print v[(NR+1)/2]} else {printf "%.0f\n", (v[NR/2]+v[NR/2+1])/2}}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b+0 > 0) printf "%.2f", a/b; else print "n/a"}'; }
# run KEY COMMAND...: appends the process's max RSS (KiB) and processor time
# (ms) to $TMP/KEY.rss and $TMP/KEY.cpu.
run() {
  local key="$1"; shift
  /usr/bin/time -f '%M %U %S' -o "$TMP/time" "$@" > /dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  awk '{print $1}' "$TMP/time" >> "$TMP/$key.rss"
  awk '{printf "%.0f\n", ($2+$3)*1000}' "$TMP/time" >> "$TMP/$key.cpu"
}
KEYS=(tiled tiled1 single jpeg vips)
command_for() {
  case "$1" in
    tiled) echo "$BENCH compress --out $TMP/out $TMP/tiled.heic" ;;
    tiled1) echo "$BENCH compress --one-thread --out $TMP/out $TMP/tiled.heic" ;;
    single) echo "$BENCH compress --out $TMP/out $TMP/single.heic" ;;
    jpeg) echo "$BENCH compress --out $TMP/out $TMP/photo.jpg" ;;
    vips) echo "vips copy $TMP/tiled.heic $TMP/out/vips.webp[Q=82]" ;;
  esac
}

echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "files: tiled.heic $(stat -c %s "$TMP/tiled.heic") B, single.heic $(stat -c %s "$TMP/single.heic") B," \
  "photo.jpg $(stat -c %s "$TMP/photo.jpg") B (4032 × 3024); $RUNS rounds"
for ((r = 0; r < RUNS; r++)); do
  for ((k = 0; k < ${#KEYS[@]}; k++)); do
    key="${KEYS[$(((k + r) % ${#KEYS[@]}))]}"
    # shellcheck disable=SC2046  # the command's words
    run "$key" $(command_for "$key")
  done
done

declare -A RSS CPU
printf '%-22s %12s %10s\n' "" "peak MiB" "cpu ms"
for key in "${KEYS[@]}"; do
  RSS[$key]=$(median < "$TMP/$key.rss")
  CPU[$key]=$(median < "$TMP/$key.cpu")
  case "$key" in
    tiled) name="tiled HEIC" ;; tiled1) name="tiled, one thread" ;; single) name="untiled HEIC" ;;
    jpeg) name="JPEG q90" ;; vips) name="vips copy (tiled)" ;;
  esac
  printf '%-22s %12.1f %10s\n' "$name" "$(awk -v k="${RSS[$key]}" 'BEGIN {print k/1024}')" "${CPU[$key]}"
done
echo "memory: tiled HEIC / JPEG $(ratio "${RSS[tiled]}" "${RSS[jpeg]}")," \
  "one thread / JPEG $(ratio "${RSS[tiled1]}" "${RSS[jpeg]}"), untiled HEIC / JPEG $(ratio "${RSS[single]}" "${RSS[jpeg]}")"
echo "processor time: tiled HEIC / vips $(ratio "${CPU[tiled]}" "${CPU[vips]}")," \
  "untiled HEIC / JPEG $(ratio "${CPU[single]}" "${CPU[jpeg]}")"
echo
"$BENCH" compress --breakdown --repeat "$RUNS" --out "$TMP/out" "$TMP/tiled.heic"
