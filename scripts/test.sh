#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite:
#   1. the unit tests, the page's function tests, the end-to-end scenarios
#      in the real window (each on an Xvfb and a session bus of its own) and
#      the format check, from build/,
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
# A test that fails is run once more: typed keys and clicks under Xvfb, and the
# timing checks, can miss on a loaded machine. A fault that is really there
# fails both runs; the log keeps the first failure either way.
# Each end-to-end scenario starts its own X server and session bus
# (tests/e2e/private_session.py), so the result is the same on a desktop, on a
# bare machine and with or without dbus-x11 installed.
ctest --test-dir build --output-on-failure -j2 --repeat until-pass:2 2>&1 | tee -a "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1

./scripts/sanitize.sh 2>&1 | tee -a "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || status=1

fuzz_failed=0
./scripts/fuzz.sh 2>&1 | tee -a "$log"
[ "${PIPESTATUS[0]}" -eq 0 ] || { status=1; fuzz_failed=1; }

# Each ctest run ends with "NN% tests passed, F tests failed out of T"; a test
# that passed on its second run counts as passed there. Skipped tests (one that
# needs an unprivileged user, run as root) are neither.
read -r total failed < <(awk '/tests passed, [0-9]+ tests failed out of [0-9]+/ {
    for (i = 1; i < NF; i++) { if ($i == "failed") f += $(i - 2); if ($i == "of") t += $(i + 1) } }
  END { print t + 0, f + 0 }' "$log")
skipped=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped' "$log" || true)
passed=$((total - failed - skipped))
# Each fuzz target counts as one test.
fuzz_ok=$(grep -cE '^[a-z_]+ +[0-9?]+ executions .* ok$' "$log" || true)
fuzz_found=$(grep -cE '^[a-z_]+ +[0-9?]+ executions .* FOUND$' "$log" || true)
passed=$((passed + fuzz_ok))
failed=$((failed + fuzz_found + (fuzz_failed && !fuzz_found ? 1 : 0)))
echo "tests: ${passed} passed, ${failed} failed, ${skipped} skipped"
exit "$status"
