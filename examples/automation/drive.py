#!/usr/bin/env python3
"""Drives scrivio-viewer through its automation interface.

Starts the viewer headless with --automation, loads a document from a running document server,
waits until the page is shown, moves to the next page, prints the control's events and quits.

  drive.py --viewer PATH/scrivio-viewer --engine http://127.0.0.1:PORT/engine [--doc 4711]
"""

import argparse
import json
import os
import queue
import subprocess
import sys
import threading

TIMEOUT_S = 60


class Viewer:
    """The viewer process: one JSON command per line in, one JSON line per reply or event out."""

    def __init__(self, program, engine):
        env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"))
        self.process = subprocess.Popen(
            [program, "--automation", "--headless", f"EngineAddress={engine}"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            env=env,
            text=True,
            encoding="utf-8",
        )
        self.lines = queue.Queue()
        self.events = []
        self.next_id = 1
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def send(self, cmd, **fields):
        """Sends one command and returns its reply's value; events that come meanwhile are kept."""
        command = {"id": self.next_id, "cmd": cmd, **fields}
        self.next_id += 1
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        while True:
            try:
                line = self.lines.get(timeout=TIMEOUT_S)
            except queue.Empty:
                raise RuntimeError(f"no reply to {command} within {TIMEOUT_S} s")
            if line is None:
                raise RuntimeError(f"the viewer ended before replying to {command}")
            message = json.loads(line)
            if "event" in message:
                self.events.append(message)
            elif message.get("id") == command["id"]:
                if not message.get("ok"):
                    raise RuntimeError(f"{cmd} failed: {message.get('error')}")
                return message.get("value")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--viewer", default="scrivio-viewer", help="the scrivio-viewer program")
    parser.add_argument("--engine", required=True, help="the document server's address, http://HOST:PORT/engine")
    parser.add_argument("--doc", type=int, default=4711, help="the document to show (default 4711)")
    args = parser.parse_args()

    viewer = Viewer(args.viewer, args.engine)
    try:
        # LoadDocumentByDocID returns 0, or the number of the error the control recorded.
        status = viewer.send("call", name="LoadDocumentByDocID", args=[args.doc, 1])
        if status != 0:
            raise RuntimeError(f"LoadDocumentByDocID returned {status}")
        viewer.send("wait", **{"for": "idle", "timeout_ms": TIMEOUT_S * 1000})
        state = viewer.send("state")
        if state["mPageCount"] < 1:
            raise RuntimeError(f"document {args.doc} was not loaded (see the events below)")
        print(f"document {state['mDocID']}: page {state['mPage']} of {state['mPageCount']}")

        viewer.send("click", key="PAGENEXT")
        doc, page = viewer.send("wait", **{"for": "PageChanged", "timeout_ms": TIMEOUT_S * 1000})
        print(f"moved to page {page} of document {doc}")

        viewer.send("quit")
        viewer.process.wait(timeout=TIMEOUT_S)
    except (RuntimeError, OSError, ValueError, subprocess.TimeoutExpired) as e:
        print(f"drive.py: {e}", file=sys.stderr)
        return 1
    finally:
        viewer.close()
        for event in viewer.events:
            details = event["args"] if "args" in event else {k: v for k, v in event.items() if k != "event"}
            print(f"event {event['event']} {json.dumps(details)}")
    return viewer.process.returncode


if __name__ == "__main__":
    sys.exit(main())
