#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a short while (FUZZ_SECONDS,
# default 20) on a scratch copy of its seed corpus. Fails on a crash, a hang or a sanitizer report;
# the input that failed is left in build/fuzz/crashes/ to be kept as a regression fixture.
# FUZZ_SEED (default 1) fixes the mutations, so every run tries the same inputs in the same order
# as far as its time allows; FUZZ_SEED=0 lets libFuzzer pick a new seed each run, for longer searches.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-20}
seed=${FUZZ_SEED:-1}
cd "$here"
bash scripts/build.sh fuzz scrivio_fuzzers
mkdir -p build/fuzz/crashes
status=0
for target in build/fuzz/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target")
    seeds="fuzz/corpus/${name#fuzz_}"
    work="build/fuzz/corpus/$name"
    rm -rf "$work" && mkdir -p "$work"
    [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
    echo "== $name ($seconds s)"
    if ! QT_QPA_PLATFORM=offscreen "$target" -max_total_time="$seconds" -seed="$seed" -timeout=10 -rss_limit_mb=4096 \
        -artifact_prefix="build/fuzz/crashes/$name-" -print_final_stats=0 "$work" >"build/fuzz/$name.log" 2>&1; then
        echo "$name failed:"; tail -n 40 "build/fuzz/$name.log"; status=1
    fi
done
exit $status
