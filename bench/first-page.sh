#!/bin/sh
# The first-page figure on its own: viewer start to picture (grayscale on) against vipsthumbnail
# making a PNG of the view's width from the same page file. Same rules as run-peers.sh: a fresh
# settings folder, the offscreen platform, the document server running on its own, runs alternating.
#
#   bench/first-page.sh [build folder]        (default: build/dev; RUNS sets the repetitions, default 15)
set -eu
BUILD=${1:-build/dev}
RUNS=${RUNS:-15}
for tool in vipsthumbnail python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "first-page: $tool not found" >&2; exit 2; }
done
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
export XDG_CONFIG_HOME="$WORK/config"
python3 - "$WORK" "$RUNS" "$BUILD" <<'PY'
import statistics, subprocess, sys, time
work, runs, build = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def timed(args):
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000

def fmt(values):
    return f"{min(values):.1f} / {statistics.median(values):.1f} / {max(values):.1f} ms"

docs = f"{work}/docs"
subprocess.run([f"{build}/apps/docserver/scrivio-docserver", "--make-samples", docs], check=True,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
server = subprocess.Popen([f"{build}/apps/docserver/scrivio-docserver", "--docs", docs], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
try:
    engine = server.stdout.readline().split()[1]
    viewer = [f"{build}/apps/viewer/scrivio-viewer", "--headless", "--size", "1000x800",
              "--snapshot", f"{work}/first.png", f"EngineAddress={engine}", "--load", "4713"]
    vips = ["vipsthumbnail", f"{docs}/4713/1.tif", "--size", "1000x", "-o", f"{work}/first-vips.png"]
    print("  command:", " ".join(viewer))
    print("  peer command:", " ".join(vips))
    ours, peer = [], []
    for _ in range(runs):
        ours.append(timed(viewer))
        peer.append(timed(vips))
    ratio = statistics.median(ours) / statistics.median(peer)
    print(f"  {'viewer --headless --snapshot, first page of 4713':<52} {fmt(ours)}   ratio {ratio:.2f} (target at most 0.6)")
    print(f"  {'vipsthumbnail to PNG':<52} {fmt(peer)}")
finally:
    server.terminate()
    server.wait()
PY
