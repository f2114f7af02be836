#!/bin/bash
# What saving each result as its record enters adds to a list's time, in the
# real window under Xvfb: the sixteen-file list (the corpus's twelve stills
# below 8000 pixels and the first four again, as bench/cli_bench.sh) picked
# with "保存到" on "手动下载" and on "选择文件夹…", alternately in one window
# after a warm-up run (bench/save_bench.js). Prints each run, the medians, the
# median of the per-pair ratios, the tail saving adds after the last record
# enters (the part of its cost not overlapped with compression) and the
# machine's load.
#
#   bench/save_bench.sh [BUILD_DIR] [CORPUS_DIR] [RUNS]     (RUNS of each kind, default 5)
set -euo pipefail
BUILD="${1:-build}"
CORPUS="${2:-/work/bench-corpus}"
RUNS="${3:-5}"
HERE="$(cd "$(dirname "$0")" && pwd)"
[ -x "$BUILD/orlinex-scenario" ] || { echo "no $BUILD/orlinex-scenario; build that target" >&2; exit 2; }
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

mapfile -t STILLS < <(awk -F'\t' 'NR > 1 && $8 == 1 && $3 < 8000 && $4 < 8000 {print $1}' "$CORPUS/MANIFEST.tsv" | sort)
LIST=()
for f in "${STILLS[@]}" "${STILLS[@]:0:4}"; do LIST+=("$CORPUS/$f"); done

echo "machine: $(nproc) processors, load before $(cut -d' ' -f1-3 /proc/loadavg)"
echo "list: ${#LIST[@]} files, $RUNS runs of each kind, alternating, after one warm-up run"
# The application's settings (the chosen folder) go to a folder of the run's own.
export XDG_CONFIG_HOME="$TMP/config"
export ORLINEX_BENCH_FILES="$(printf '%s\n' "${LIST[@]}")" ORLINEX_BENCH_RUNS="$RUNS" ORLINEX_BENCH_OUT="$TMP/out"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  "$BUILD/orlinex-scenario" --data-dir "$TMP/data" --timeout 3000 "$HERE/save_bench.js" > "$TMP/out.txt" 2> "$TMP/err.txt" ||
  { cat "$TMP/err.txt" "$TMP/out.txt" >&2; exit 1; }
RESULT=$(tail -n 1 "$TMP/out.txt")
echo "window: $RESULT"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$RESULT" <<'PY'
import json, statistics, sys
r = json.loads(sys.argv[1])
m, f = r["manual"], r["folder"]
ratios = [b / a for a, b in zip(m, f)]
print(f"manual  median {statistics.median(m):.0f} ms  runs {m}")
print(f"folder  median {statistics.median(f):.0f} ms  runs {f}")
print(f"folder/manual: ratio of medians {statistics.median(f) / statistics.median(m):.4f}, "
      f"median of pair ratios {statistics.median(ratios):.4f} (pairs {[round(x, 3) for x in ratios]})")
t = r["tail"]
print(f"tail (last record entered -> its result saved) median {statistics.median(t):.0f} ms  runs {t}: "
      f"{100 * statistics.median(t) / statistics.median(m):.2f} % of the manual median")
PY
