#!/usr/bin/env bash
# The include rules the compiler cannot see. Which library's headers a target
# may include is enforced by the build itself (cmake/Layers.cmake: a target's
# include path holds only the headers of what it links). Two rules remain:
#   - toolkit headers (<gtk/…>, <gdk/…>, <gsk/…>, <webkit/…>, <jsc/…>) only
#     in the window's code, src/platform/gtk/, and in the test harness that
#     drives the window (tools/scenario/, tests/e2e/);
#   - no include climbs out of its folder with "../", which would reach a
#     header past the include path;
#   - the window (src/platform/gtk/) includes of this project only the
#     application's headers (app/) and its own (platform/): the build lets
#     it see the headers app/desktop.h is made of too, but not to name.
# Fails, listing each offending line.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=0
while IFS= read -r -d '' file; do
  case "$file" in
    src/platform/gtk/* | tools/scenario/* | tests/e2e/*) toolkit_ok=1 ;;
    *) toolkit_ok=0 ;;
  esac
  while IFS= read -r hit; do
    [ -z "$hit" ] && continue
    echo "$file:$hit: toolkit header outside src/platform/gtk"
    bad=1
  done < <([ "$toolkit_ok" = 1 ] || grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](gtk|gdk|gsk|webkit|jsc)/' "$file" | cut -d: -f1)
  while IFS= read -r hit; do
    [ -z "$hit" ] && continue
    echo "$file:$hit: include through \"../\""
    bad=1
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]\.\./' "$file" | cut -d: -f1)
  case "$file" in
    src/platform/gtk/*)
      while IFS= read -r hit; do
        [ -z "$hit" ] && continue
        echo "$file:$hit: the window includes only app/ and platform/ headers"
        bad=1
      done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
        grep -vE '#[[:space:]]*include[[:space:]]*"(app|platform)/' | cut -d: -f1)
      ;;
  esac
done < <(git ls-files -z '*.c' '*.cpp' '*.h' '*.cpp.in')
exit "$bad"
