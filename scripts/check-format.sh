#!/usr/bin/env bash
# Fails, listing the files, when any C or C++ file of the repository differs
# from what the checked-in .clang-format makes of it. `clang-format -i FILE`
# fixes one.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=0
while IFS= read -r -d '' file; do
  if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "not formatted: $file"
    bad=1
  fi
done < <(git ls-files -z '*.c' '*.cpp' '*.h' '*.cpp.in')
exit "$bad"
