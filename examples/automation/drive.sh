#!/usr/bin/env bash
# Drives scrivio-viewer through its automation interface from the shell: starts the viewer
# headless as a coprocess, loads a document from a running document server, waits until the page
# is shown, moves to the next page, prints the events it got and quits.
#
#   drive.sh ENGINE_ADDRESS [DOCID] [VIEWER]
#   drive.sh http://127.0.0.1:PORT/engine 4711 build/dev/apps/viewer/scrivio-viewer
set -euo pipefail
engine=${1:?usage: drive.sh ENGINE_ADDRESS [DOCID] [VIEWER]}
doc=${2:-4711}
viewer=${3:-scrivio-viewer}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

coproc VIEWER { exec "$viewer" --automation --headless "EngineAddress=$engine"; }
pid=$VIEWER_PID
# A viewer told to end saves its settings on the way out: wait for it, so nothing writes after us.
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT
id=0

# send JSON: writes one command with the next id and reads lines up to its reply. Events are
# printed as they come; the reply's line is left in $reply. Replies begin {"id":N,"ok":...}.
send() {
    id=$((id + 1))
    printf '{"id":%d,%s}\n' "$id" "$1" >&"${VIEWER[1]}"
    while IFS= read -r -t 60 line <&"${VIEWER[0]}"; do
        case $line in
        '{"event"'*) echo "event: $line" ;;
        "{\"id\":$id,\"ok\":true"*) reply=$line; return 0 ;;
        "{\"id\":$id,"*) echo "failed: $line" >&2; return 1 ;;
        esac
    done
    echo "no reply to command $id: $1" >&2
    return 1
}

send "\"cmd\":\"call\",\"name\":\"LoadDocumentByDocID\",\"args\":[$doc,1]"
[[ $reply =~ \"value\":0[,}] ]] || { echo "LoadDocumentByDocID failed: $reply" >&2; exit 1; }
send '"cmd":"wait","for":"idle","timeout_ms":60000'
send '"cmd":"get","name":"PageCount"'
[[ $reply =~ \"value\":([0-9]+) ]] && ((BASH_REMATCH[1] > 0)) || { echo "document $doc not loaded" >&2; exit 1; }
echo "document $doc loaded, ${BASH_REMATCH[1]} pages"
send '"cmd":"click","key":"PAGENEXT"'
send '"cmd":"wait","for":"PageChanged","timeout_ms":60000'
echo "page changed: $reply"
send '"cmd":"quit"'
wait "$pid"
