#!/bin/sh
# Runs the page pipeline benchmarks and, in the same run, the peer tools on the same pages,
# and prints the figures with their ratios.
#
#   bench/run-peers.sh [path/to/scrivio_bench]     (default: build/dev/bench/scrivio_bench)
#
# Peers: vipsthumbnail --size 1000 (Debian package libvips-tools, needed for this script only)
# and tiffcp -c none (libtiff-tools). RUNS sets how many times each peer runs (median taken).
set -eu
BIN=${1:-build/dev/bench/scrivio_bench}
RUNS=${RUNS:-15}
for tool in vipsthumbnail tiffcp python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "run-peers: $tool not found" >&2; exit 2; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
"$BIN" --write-samples "$WORK" 2>/dev/null
# Repetitions of the benchmarks are interleaved at random, so that a change of load on the machine
# weighs on a figure and on the figure it is compared with alike.
"$BIN" --benchmark_filter='BM_(G4|Jpeg|View|Draw)' --benchmark_repetitions=9 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$WORK/bench.json" 2>/dev/null

python3 - "$WORK" "$RUNS" <<'PY'
import json, statistics, subprocess, sys, time
work, runs = sys.argv[1], int(sys.argv[2])

def peer(args):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)

with open(f"{work}/bench.json") as f:
    data = json.load(f)
ours = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        unit = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
        ours[b["run_name"]] = b["real_time"] * unit

vips_g4 = peer(["vipsthumbnail", f"{work}/page-g4.tif", "--size", "1000", "-o", f"{work}/thumb-g4.v"])
vips_jpeg = peer(["vipsthumbnail", f"{work}/page-colour.jpg", "--size", "1000", "-o", f"{work}/thumb-jpeg.v"])
tiffcp = peer(["tiffcp", "-c", "none", f"{work}/page-g4.tif", f"{work}/plain.tif"])

def row(name, value, against=None, label=""):
    ratio = f"  {value / against:5.2f} x {label}" if against else ""
    print(f"  {name:<44} {value:9.3f} ms{ratio}")

print("Page pipeline (read + descramble + decode + scale-to-gray to 1000 px wide), medians:")
row("G4 page 2550x3300 300 dpi: ours", ours["BM_G4PagePipeline"], vips_g4, "vipsthumbnail")
row("G4 page: vipsthumbnail --size 1000", vips_g4)
row("G4 page: ours against bare libtiff decode", ours["BM_G4PagePipeline"], ours["BM_G4DecodeBareLibtiff"], "bare libtiff")
row("colour JPEG page 2550x3300: ours", ours["BM_JpegPagePipeline"], vips_jpeg, "vipsthumbnail")
row("colour JPEG page: vipsthumbnail --size 1000", vips_jpeg)
print("The G4 page pipeline stage by stage (their sum against the whole):")
stages = ours["BM_G4ReadDescramble"] + ours["BM_G4Decode"] + ours["BM_G4ScaleToGray"]
row("read + descramble", ours["BM_G4ReadDescramble"], ours["BM_G4PagePipeline"], "pipeline")
row("decode", ours["BM_G4Decode"], ours["BM_G4PagePipeline"], "pipeline")
row("scale-to-gray", ours["BM_G4ScaleToGray"], ours["BM_G4PagePipeline"], "pipeline")
row("sum of the stages", stages, ours["BM_G4PagePipeline"], "pipeline")
print("Decoding the G4 page:")
row("Raster (libtiff strips into the page)", ours["BM_G4Decode"], ours["BM_G4DecodeBareLibtiff"], "bare libtiff")
row("bare libtiff, in the same binary", ours["BM_G4DecodeBareLibtiff"])
row("Qt's TIFF reader", ours["BM_G4DecodeQtReader"], ours["BM_G4DecodeBareLibtiff"], "bare libtiff")
row("tiffcp -c none (whole process)", tiffcp)
print("Scaling the G4 page to 1000 px wide:")
row("scale-to-gray (area average, 8-bit)", ours["BM_G4ScaleToGray"])
row("scale-to-gray at fit width (RGB32, 984 px)", ours["BM_G4ScaleToGrayFitWidth"])
row("Qt smooth scaling (stays 1-bit)", ours["BM_G4QtSmoothScale"], ours["BM_G4ScaleToGray"], "scale-to-gray")
print("View at fit width, grayscale on:")
row("repaint while panning", ours["BM_ViewRepaintWhilePanning"], ours["BM_DrawCachedScaledPageOnce"], "one draw of the cached page")
row("one draw of the cached scaled page", ours["BM_DrawCachedScaledPageOnce"])
PY
