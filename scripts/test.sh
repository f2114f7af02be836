#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite:
#   1. the unit tests, the page's function tests, the end-to-end scenarios
#      in the real window (under Xvfb) and the format check, from build/,
#      built with warnings as errors;
#   2. every unit test suite and a few end-to-end scenarios again with
#      AddressSanitizer and UndefinedBehaviorSanitizer, leaks included
#      (scripts/sanitize.sh);
#   3. a short smoke run of every fuzz target (scripts/fuzz.sh).
# Ends with one summary line: "tests: N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh || exit 1

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLINEX_WERROR=ON >/dev/null || exit 1
cmake --build build || exit 1

# Unit suites run two at a time; the end-to-end scenarios take the display one at a time.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir build --output-on-failure -j2 2>&1 | tee -a "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1

./scripts/sanitize.sh 2>&1 | tee -a "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1

fuzz_failed=0
./scripts/fuzz.sh 2>&1 | tee -a "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || { status=1; fuzz_failed=1; }

passed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$log" || true)
failed=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*(\*\*\*|Failed|Timeout|Not Run)' "$log" || true)
# Each fuzz target counts as one test.
fuzz_ok=$(grep -cE '^[a-z_]+ +[0-9?]+ executions .* ok$' "$log" || true)
fuzz_found=$(grep -cE '^[a-z_]+ +[0-9?]+ executions .* FOUND$' "$log" || true)
passed=$((passed + fuzz_ok))
failed=$((failed + fuzz_found + (fuzz_failed && !fuzz_found ? 1 : 0)))
echo "tests: ${passed} passed, ${failed} failed"
exit "$status"
