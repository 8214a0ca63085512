#!/usr/bin/env bash
# Installs what the project needs, builds it and runs the demo: the reference document server
# with the sample documents, and the viewer showing document 4711. Without a display the viewer
# runs headless, driven by its automation interface: it writes a picture of the page it shows and
# prints that page with a cover sheet into a PDF file, both in demo-out/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/setup.sh"
bash "$here/scripts/build.sh" dev
bin="$here/build/dev/apps"
out="$here/demo-out"
mkdir -p "$out"
export XDG_CONFIG_HOME="$out/config"

"$bin/docserver/scrivio-docserver" --make-samples "$out/docs" --docs "$out/docs" --log "$out/docserver.log" \
    >"$out/docserver.out" 2>"$out/docserver.err" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 600); do
    grep -q '^READY ' "$out/docserver.out" 2>/dev/null && break
    kill -0 "$server" 2>/dev/null || { cat "$out/docserver.err"; exit 1; }
    sleep 0.1
done
url=$(sed -n 's/^READY //p' "$out/docserver.out" | head -n 1)
echo "document server: $url (documents in $out/docs)"

viewer=("$bin/viewer/scrivio-viewer" "EngineAddress=$url" "LogFileName=$out/viewer.log" PrintCoverSheet=True
    "PrintUserName=Demo User" "PrintItemDesc=Sample document 4711" PrintFee=0.50 "--printer" "pdf:$out/printed.pdf")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    rm -f "$out"/printed*.pdf
    printf '%s\n' \
        '{"id":1,"cmd":"call","name":"LoadDocumentByDocID","args":[4711,1]}' \
        '{"id":2,"cmd":"wait","for":"idle"}' \
        "{\"id\":3,\"cmd\":\"snapshot\",\"path\":\"$out/page.png\"}" \
        '{"id":4,"cmd":"click","key":"QUICKPRINT"}' \
        '{"id":5,"cmd":"wait","for":"idle"}' \
        '{"id":6,"cmd":"quit"}' |
        "${viewer[@]}" --automation --headless --size 1000x1200 >"$out/automation.log"
    echo "headless demo: wrote $out/page.png and $out/printed.pdf (log: $out/viewer.log, automation: $out/automation.log)"
else
    "${viewer[@]}" --load 4711:1
fi
