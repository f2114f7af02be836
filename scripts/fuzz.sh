#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each one for
# a fixed time.
#
#   scripts/fuzz.sh                 # a short smoke run, about a minute in all
#   scripts/fuzz.sh 300             # five minutes per target, by hand
#   scripts/fuzz.sh 60 net_url      # chosen targets only
#
# Each target starts from its seeds (fuzz/seeds/<target>) and the inputs kept
# in tests/regressions/<target>, and grows a working corpus in
# build-fuzz/corpus/<target> that later runs continue from. A crash input is
# written to build-fuzz/crashes/<target>/; keep it by copying it into
# tests/regressions/<target>/ under a name that says what it broke. The run
# ends with one line per target (executions, corpus size, outcome) and fails
# when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-7}
shift || true
all_targets=(image_decode image_profile image_compress image_animation image_heif image_exif bridge_envelope bridge_args net_url net_multipart net_text)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all_targets[@]}"); fi

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORLINEX_FUZZ=ON \
  -DORLINEX_BUILD_UI=OFF \
  -DBUILD_TESTING=OFF >/dev/null
fuzz_executables=()
for t in "${targets[@]}"; do fuzz_executables+=("fuzz_$t"); done
cmake --build "$build" --target "${fuzz_executables[@]}" -j"${ORLINEX_JOBS:-2}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$(pwd)/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# Images may grow past the default length libFuzzer derives from the seeds.
max_len_for() {
  case "$1" in
    image_*) echo 65536 ;;
    *) echo 8192 ;;
  esac
}

summary=()
status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  crashes="$build/crashes/$t"
  log="$build/logs/$t.log"
  mkdir -p "$corpus" "$crashes" "$(dirname "$log")"
  dirs=("$corpus" "fuzz/seeds/$t")
  [ -d "tests/regressions/$t" ] && dirs+=("tests/regressions/$t")

  echo "== $t: ${seconds}s"
  outcome=ok
  # -rss_limit_mb leaves room for the decoders' own 512 MiB budget under ASan.
  "$build/fuzz/$t" "${dirs[@]}" \
    -max_total_time="$seconds" -max_len="$(max_len_for "$t")" -timeout=60 -rss_limit_mb=3072 \
    -print_final_stats=1 -artifact_prefix="$crashes/" >"$log" 2>&1 || outcome=FOUND

  executions=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || true)
  units=$(find "$corpus" -type f | wc -l)
  if [ "$outcome" != ok ]; then
    status=1
    grep -E 'ERROR: |broken property|SUMMARY|Test unit written' "$log" | head -8 || true
  fi
  summary+=("$(printf '%-16s %12s executions %6s corpus units  %s' "$t" "${executions:-?}" "$units" "$outcome")")
done

echo
printf '%s\n' "${summary[@]}"
echo "logs: $build/logs/, crash inputs: $build/crashes/"
exit "$status"
