#!/usr/bin/env bash
# Runs the automation examples (drive.py, drive.sh) against a document server serving the sample
# documents, and checks that each loaded document 4711 and saw the move to page 2.
#   run-automation-examples.sh EXAMPLES_DIR VIEWER DOCSERVER
set -euo pipefail
examples=$1
viewer=$2
docserver=$3
work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME="$work/config"
export QT_QPA_PLATFORM=offscreen

"$docserver" --make-samples "$work/docs" --docs "$work/docs" --listen 127.0.0.1:0 >"$work/server.out" 2>"$work/server.err" &
server=$!
# The server prints READY once it accepts connections (after writing the samples).
for _ in $(seq 1200); do
    grep -q '^READY ' "$work/server.out" && break
    kill -0 "$server" 2>/dev/null || { echo "the document server ended:"; cat "$work/server.err"; exit 1; }
    sleep 0.1
done
url=$(sed -n 's/^READY //p' "$work/server.out" | head -n 1)
[ -n "$url" ] || { echo "the document server did not get ready"; exit 1; }

status=0
check() {
    local name=$1 out=$2 pattern
    shift 2
    for pattern in "$@"; do
        if ! grep -qE -- "$pattern" "$out"; then
            echo "FAIL $name: no line matching '$pattern' in its output:"
            cat "$out"
            status=1
            return
        fi
    done
    echo "ok $name"
}

if python3 "$examples/drive.py" --viewer "$viewer" --engine "$url" --doc 4711 >"$work/py.out" 2>"$work/py.err"; then
    check drive.py "$work/py.out" '^document 4711: page 1 of 5$' '^moved to page 2 of document 4711$' \
        '^event PageChanged \[4711, 1\]$' '^event PageChanged \[4711, 2\]$'
else
    echo "FAIL drive.py exited with $?"; cat "$work/py.out" "$work/py.err"; status=1
fi

if bash "$examples/drive.sh" "$url" 4711 "$viewer" >"$work/sh.out" 2>"$work/sh.err"; then
    check drive.sh "$work/sh.out" '^document 4711 loaded, 5 pages$' '"event":"PageChanged","args":\[4711,2\]' \
        '^page changed: .*"value":\[4711,2\]'
else
    echo "FAIL drive.sh exited with $?"; cat "$work/sh.out" "$work/sh.err"; status=1
fi
# An unknown document is a failure of the example, not a success with nothing shown.
if python3 "$examples/drive.py" --viewer "$viewer" --engine "$url" --doc 999 >"$work/py999.out" 2>&1; then
    echo "FAIL drive.py reported success for a document the server does not have"; status=1
else
    echo "ok drive.py fails for an unknown document"
fi
if bash "$examples/drive.sh" "$url" 999 "$viewer" >"$work/sh999.out" 2>&1; then
    echo "FAIL drive.sh reported success for a document the server does not have"; status=1
else
    echo "ok drive.sh fails for an unknown document"
fi
exit $status
