#!/usr/bin/env bash
# Configures and builds one CMake preset: scripts/build.sh [dev|asan|ci|fuzz] [TARGET...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-dev}
shift || true
cd "$here"
cmake --preset "$preset" >/dev/null
if (($#)); then
    cmake --build --preset "$preset" -j "$(nproc)" --target "$@"
else
    cmake --build --preset "$preset" -j "$(nproc)"
fi
