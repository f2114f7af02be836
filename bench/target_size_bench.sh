#!/bin/sh
# Compression to a size over a corpus: for each file, three targets at about
# 75 %, 50 % and 30 % of its size at quality 82, each run through
# orlinex-bench compress --target-size beside the plain quality-82 call.
# Prints one line per run (file, target, quality, size, whole encodes, ms,
# q82 ms, ratio, probe encodes, processor time ratio) and then: whole encodes
# median and maximum, probe encodes median and maximum, time ratio median and
# maximum, the same for processor time, and the share of reached targets whose
# file is within 10 % below the target.
#
#   bench/target_size_bench.sh [CORPUS_DIR] [BUILD_DIR]
set -eu
corpus=${1:-/work/bench-corpus}
build=${2:-build}
bench="$build/orlinex-bench"
[ -x "$bench" ] || { echo "no $bench: build the orlinex-bench target" >&2; exit 2; }

out=$(mktemp)
trap 'rm -f "$out"' EXIT
for f in "$corpus"/*; do
    case "$f" in *.tsv | *.txt | *.md) continue ;; esac
    # Column 5 of the plain line is optimized_size; a failing file has none.
    size82=$("$bench" compress --quality 82 "$f" | awk -F'\t' 'NF >= 6 { print $5 }')
    [ -n "$size82" ] || { echo "$(basename "$f")	not compressed at quality 82"; continue; }
    for share in 75 50 30; do
        target=$((size82 * share / 100))
        "$bench" compress --quality 82 --target-size "$target" "$f" | tee -a "$out" || true
    done
done

awk -F'\t' '
    function median(a, n,    i, j, t) {
        for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    $2 == "target" {
        n++; enc[n] = $6; ratio[n] = $9; probe[n] = $10; cpu[n] = $11
        if ($11 > maxcpu) maxcpu = $11
        if ($6 > maxenc) maxenc = $6
        if ($10 > maxprobe) maxprobe = $10
        if ($9 > maxratio) maxratio = $9
        if ($5 <= $3 && $5 >= 0.9 * $3) within++
        next
    }
    { unreachable++ }
    END {
        if (n == 0) { print "no target reached"; exit 1 }
        printf "runs %d reached, %d failed or unreachable\n", n, unreachable
        printf "encodes median %g max %d\n", median(enc, n), maxenc
        printf "probe encodes (an eighth or a quarter of the rows each) median %g max %d\n", median(probe, n), maxprobe
        printf "time ratio (target call / q82 call) median %.2f max %.2f\n", median(ratio, n), maxratio
        printf "processor time ratio median %.2f max %.2f\n", median(cpu, n), maxcpu
        printf "within 10%% below the target %.0f%% (%d of %d)\n", 100 * within / n, within, n
    }' "$out"
