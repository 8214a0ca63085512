#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the demo. Without a display it runs headless
# and writes its pictures into demo-out/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" dev
bin="$here/build/dev"
out="$here/demo-out"
mkdir -p "$out"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    QT_QPA_PLATFORM=offscreen "$bin/apps/viewer/scrivio-viewer" --headless --snapshot "$out/viewer.png"
    echo "headless demo: wrote $out/viewer.png"
else
    "$bin/apps/viewer/scrivio-viewer"
fi
