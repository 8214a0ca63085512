#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the whole test suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
preset=${1:-dev}
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" "$preset"
cd "$here"
ctest --preset "$preset" -j "$(nproc)"
