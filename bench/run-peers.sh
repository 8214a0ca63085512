#!/bin/sh
# Runs every benchmark against its peer tool in the same run, interleaved, and prints for each
# figure min / median / max, the ratio of the medians with its target, and each peer's command line.
#
#   bench/run-peers.sh [build folder]        (default: build/dev)
#
# Peers (Debian packages, needed for this script only): vipsthumbnail (libvips-tools), tiffcp and
# tiff2pdf (libtiff-tools), curl, ImageMagick's convert (imagemagick; skipped when missing).
# RUNS sets the repetitions of each whole-process figure (default 7).
set -eu
BUILD=${1:-build/dev}
RUNS=${RUNS:-7}
for tool in vipsthumbnail tiffcp tiff2pdf curl python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "run-peers: $tool not found" >&2; exit 2; }
done
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT INT TERM
export XDG_CONFIG_HOME="$WORK/config"
"$BUILD/bench/scrivio_bench" --write-samples "$WORK" 2>/dev/null
# Repetitions of the benchmarks are interleaved at random, so that a change of load on the machine
# weighs on a figure and on the figure it is compared with alike.
"$BUILD/bench/scrivio_bench" --benchmark_filter='BM_(G4|Jpeg|View|Draw)' --benchmark_repetitions=9 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=false --benchmark_format=json >"$WORK/bench.json" 2>/dev/null

python3 - "$WORK" "$RUNS" "$BUILD" <<'PY'
import json, os, shutil, statistics, subprocess, sys, time
work, runs, build = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def spread(values):
    return min(values), statistics.median(values), max(values)

def fmt(values, unit="ms", digits=1):
    lo, med, hi = spread(values)
    return f"{lo:.{digits}f} / {med:.{digits}f} / {hi:.{digits}f} {unit}"

def timed(args, **kw):
    start = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    return (time.perf_counter() - start) * 1000

def show(args, limit=8):
    rest = len(args) - 1 - limit
    words = args[: limit + 1] + ([f"... ({rest} more arguments)"] if rest > 0 else [])
    print("  peer command:", " ".join(words))

def row(name, values, against=None, target="", unit="ms"):
    ratio = ""
    if against:
        ratio = f"   ratio {statistics.median(values) / statistics.median(against):.2f}" + (f" ({target})" if target else "")
    print(f"  {name:<52} {fmt(values, unit)}{ratio}")

with open(f"{work}/bench.json") as f:
    data = json.load(f)
ours = {}
for b in data["benchmarks"]:
    if b.get("run_type") == "iteration":
        unit = {"ms": 1.0, "us": 1e-3, "ns": 1e-6}[b["time_unit"]]
        ours.setdefault(b["run_name"], []).append(b["real_time"] * unit)

# vipsthumbnail's cost per page with its start-up removed: one process over K copies of the page
# against one process over one copy, at the same output width (1000 px, any height).
K = 9
def vips_per_page(page, ext):
    files = []
    for i in range(K):
        copy = f"{work}/copy{i}{ext}"
        shutil.copyfile(page, copy)
        files.append(copy)
    out = f"{work}/vips"
    os.makedirs(out, exist_ok=True)
    one = ["vipsthumbnail", "--size", "1000x", "-o", f"{out}/%s.v", files[0]]
    many = ["vipsthumbnail", "--size", "1000x", "-o", f"{out}/%s.v"] + files
    show(many, 6)
    per = []
    for _ in range(runs):
        t1 = timed(one)
        tk = timed(many)
        per.append((tk - t1) / (K - 1))
    return per

print("Page pipeline: read + descramble + decode + scale-to-gray to 1000 px wide (min / median / max)")
vips_g4 = vips_per_page(f"{work}/page-g4.tif", ".tif")
vips_jpeg = vips_per_page(f"{work}/page-colour.jpg", ".jpg")
row("G4 page 2550 x 3300 300 dpi: ours", ours["BM_G4PagePipeline"], vips_g4)
row("G4 page: vipsthumbnail per page", vips_g4)
row("G4 page: ours against bare libtiff decode", ours["BM_G4PagePipeline"], ours["BM_G4DecodeBareLibtiff"])
row("colour JPEG page 2550 x 3300 at 1000 px: ours", ours["BM_JpegPagePipeline"], vips_jpeg, "target at most 0.25")
row("colour JPEG page: vipsthumbnail per page", vips_jpeg)
print("The G4 page pipeline stage by stage:")
for name in ("BM_G4ReadDescramble", "BM_G4Decode", "BM_G4ScaleToGray"):
    row(name[3:], ours[name], ours["BM_G4PagePipeline"])
row("Raster decode against bare libtiff", ours["BM_G4Decode"], ours["BM_G4DecodeBareLibtiff"])
row("Qt's TIFF reader against bare libtiff", ours["BM_G4DecodeQtReader"], ours["BM_G4DecodeBareLibtiff"])
row("scale-to-gray at fit width (984 px)", ours["BM_G4ScaleToGrayFitWidth"])
row("repaint while panning / one draw of the cached page",
    [v * 1000 for v in ours["BM_ViewRepaintWhilePanning"]],
    [v * 1000 for v in ours["BM_DrawCachedScaledPageOnce"]], unit="us")
PY

# First page at final quality (grayscale on): viewer start to picture, against vipsthumbnail making
# a PNG of the view's width from the same page file.
echo "First page, viewer start to picture (grayscale on) against vipsthumbnail to a PNG:"
RUNS=$RUNS sh "$(dirname "$0")/first-page.sh" "$BUILD"

# The whole-document benchmarks, each against its peers in the same run.
n=$(( RUNS < 5 ? RUNS : 5 ))
echo "Fetching (a shown control against curl with six connections; 1000- against 30-page document):"
"$BUILD/bench/scrivio_road_bench" "$n" 2>/dev/null | sed 's/^/  /'
echo "Thumbnails from the cache:"
"$BUILD/bench/scrivio_thumbnail_bench" "$n" 2>/dev/null | sed 's/^/  /'
echo "Printing the cached document to PDF:"
"$BUILD/bench/scrivio_print_bench" "$n" 2>/dev/null | sed 's/^/  /'
echo "Walking cached A3 600 dpi pages:"
"$BUILD/bench/scrivio_walk_bench" "$n" 2>/dev/null | sed 's/^/  /'
