#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application; any files or
# folders given are opened in it, as from the file manager.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target orlinex
exec ./build/orlinex "$@"
