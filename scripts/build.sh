#!/usr/bin/env bash
# Configures and builds one CMake preset: scripts/build.sh [dev|asan|ci]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-dev}
cd "$here"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
