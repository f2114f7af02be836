#!/usr/bin/env bash
# Builds every unit test suite and the scenario runner (the real window) with
# AddressSanitizer and UndefinedBehaviorSanitizer (leak checking included) in
# build-asan/, runs the unit suites, then a few end-to-end scenarios under
# Xvfb, each in a session of its own: the window, a command call with bytes,
# files dropped on the window, the keyring lane, quit.
#
#   scripts/sanitize.sh [extra ctest arguments, e.g. -R Refusals]
#
# Every sanitizer report stops the process that made it, so the test fails;
# the reports are also written to build-asan/sanitizer-reports/ and printed at
# the end, because a report from a helper process would otherwise be lost in
# the output of a test that passed. The script fails when any test fails or
# any report exists.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-asan
reports="$build/sanitizer-reports"

# GCC 12 reports "may be used uninitialized" inside libstdc++'s <regex> once
# the sanitizers are on, where nothing is uninitialized; that one warning
# stays a warning here rather than stopping the build.
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS=-Wno-error=maybe-uninitialized \
  -DORLINEX_SANITIZE=ON \
  -DORLINEX_BUILD_UI=ON >/dev/null
cmake --build "$build" -j"${ORLINEX_JOBS:-2}"

rm -rf "$reports"
mkdir -p "$reports"
reports_abs="$(cd "$reports" && pwd)"

# abort_on_error gives a core-style exit that ctest counts as a failure even in
# a program that catches ordinary exit codes; halt_on_error makes every
# undefined-behaviour report fatal (the build also uses -fno-sanitize-recover).
# A leak report's stack stops at the first library built without frame
# pointers (GLib, giflib). To see the whole stack, add
# fast_unwind_on_malloc=0:malloc_context_size=40 to ASAN_OPTIONS and, for the
# window, set GSK_RENDERER=cairo. With GTK's GL renderer, Mesa's llvmpipe
# registers unwind tables for the code it generates; libgcc's unwinder then
# allocates while holding its lock, and the slow unwind of that allocation
# waits on the same lock forever (the scenario hangs until its timeout).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:log_path=$reports_abs/asan"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports_abs/ubsan"
# Leaks that GTK, WebKit, fontconfig and friends keep on purpose until exit
# are suppressed by library, each entry explained in the file.
export LSAN_OPTIONS="log_path=$reports_abs/lsan:suppressions=$(pwd)/tests/sanitizer/lsan.supp:print_suppressions=0"
# GLib's slice allocator would hide freed list nodes from AddressSanitizer.
export G_SLICE=always-malloc
export G_DEBUG=gc-friendly

status=0
# As in the test command, a failed test runs once more; a sanitizer report from
# either run still fails the script below.
ctest --test-dir "$build" -L unit --output-on-failure -j"${ORLINEX_JOBS:-2}" --repeat until-pass:2 "$@" || status=$?
# WebKit's web and network processes are separate programs, unsanitized; the
# host process (window, bridge, commands, lanes) is the sanitized one.
# (each scenario starts its own X server and session bus)
ctest --test-dir "$build" --output-on-failure --repeat until-pass:2 \
  -R '^e2e\.(host\.(window|bytes|drop|quit)|page\.keyring_absent)$' "$@" || status=$?

# LeakSanitizer's tracer, which stops the process's threads to scan them,
# sometimes dies of a signal while a window is closing ("Tracer caught signal
# 11"). That report says the leak check could not run in that process, not that
# it found anything; the test then fails and runs again, and the run that
# passes has its own check. Such a report is shown but not counted; every other
# report fails the script.
count=0
for f in "$reports"/*; do
  [ -f "$f" ] || continue
  if grep -q 'LeakSanitizer has encountered a fatal error' "$f" &&
     ! grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer: detected)|runtime error' "$f"; then
    echo "==== $f (the leak check could not run in this process; not counted)"
    cat "$f"
    continue
  fi
  echo "==== $f"
  cat "$f"
  count=$((count + 1))
done
[ "$count" -eq 0 ] || status=1
echo "sanitizer reports: $count"
exit "$status"
