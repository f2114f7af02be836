#!/bin/bash
# The list benchmarks in the real window (bench/list_bench.js), beside cwebp.
#
#   bench/list_bench.sh BUILD_DIR MODE FILE...
#
# MODE is list, single, memory or responsive (see list_bench.js). list also
# times `xargs -P$(nproc) cwebp -q 82 -m 4 -metadata none` on the same files
# and prints the ratio; single prints `orlinex-bench compress` beside each
# file; memory prints the web process's resident memory idle and at its peak.
# Needs a display (run it under xvfb-run).
set -euo pipefail
BUILD="$1"; MODE="$2"; shift 2
HERE="$(cd "$(dirname "$0")" && pwd)"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
FILES=$(printf '%s\n' "$@")
export ORLINEX_BENCH_MODE="$MODE" ORLINEX_BENCH_FILES="$FILES"

# The resident memory (VmRSS) of the web process below PID, every 100 ms,
# into $TMP/rss until the process ends.
sample_web_rss() {
  local root="$1" web=""
  while kill -0 "$root" 2>/dev/null; do
    if [ -z "$web" ]; then
      for p in $(pgrep WebKitWebProces || true); do
        local q="$p"
        while [ "$q" -gt 1 ]; do
          [ "$q" = "$root" ] && { web="$p"; break; }
          q=$(awk '{print $4}' "/proc/$q/stat" 2>/dev/null || echo 1)
        done
        [ -n "$web" ] && break
      done
    fi
    if [ -n "$web" ]; then
      local kb
      kb=$(awk '/VmRSS/ {print $2}' "/proc/$web/status" 2>/dev/null || true)
      [ -n "$kb" ] && echo "$kb" >> "$TMP/rss"
      # The scenario marks the moment it picks the files: the page is idle.
      [ -e "$TMP/data/idle-mark" ] && [ ! -s "$TMP/idle" ] && [ -n "$kb" ] && echo "$kb" > "$TMP/idle"
    fi
    sleep 0.1
  done
}

"$BUILD/orlinex-scenario" --data-dir "$TMP/data" --timeout 900 "$HERE/list_bench.js" > "$TMP/out" 2> "$TMP/err" &
PID=$!
[ "$MODE" = memory ] && sample_web_rss "$PID" &
SAMPLER=$!
wait "$PID" || { cat "$TMP/err" "$TMP/out" >&2; exit 1; }
wait "$SAMPLER" 2>/dev/null || true
RESULT=$(tail -n 1 "$TMP/out")
echo "window: $RESULT"

case "$MODE" in
  list)
    mkdir -p "$TMP/cw"
    start=$(date +%s.%N)
    printf '%s\n' "$@" | xargs -P"$(nproc)" -I{} sh -c 'cwebp -quiet -q 82 -m 4 -metadata none "$1" -o "$2/$(basename "$1").webp"' _ {} "$TMP/cw"
    end=$(date +%s.%N)
    cw=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.0f", (b-a)*1000}')
    ours=$(echo "$RESULT" | sed -n 's/.*"ms":\([0-9]*\).*/\1/p')
    echo "cwebp xargs -P$(nproc): $cw ms"
    awk -v a="$ours" -v b="$cw" 'BEGIN {printf "ratio window/cwebp: %.2f\n", a/b}'
    ;;
  single)
    for f in "$@"; do "$BUILD/orlinex-bench" compress --repeat 3 "$f"; done
    ;;
  memory)
    # Idle: the page loaded and waiting, just before the pick; the peak: the
    # largest sample.
    idle=$(cat "$TMP/idle")
    peak=$(sort -n "$TMP/rss" | tail -n 1)
    echo "web process RSS: idle $((idle / 1024)) MB, peak $((peak / 1024)) MB, growth $(((peak - idle) / 1024)) MB"
    ;;
esac
