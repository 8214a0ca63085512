#!/usr/bin/env python3
"""Checks scripts/embedding-doc.py against the real viewer's --typelib.

  embedding_doc_test.py SCRIPT VIEWER
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = ""
VIEWER = ""


def run(*args):
    return subprocess.run(
        [sys.executable, SCRIPT, "--viewer", VIEWER, *args],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        timeout=120,
        env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
    )


def table(text, header):
    """The rows of the table whose header line starts with header, as lists of cells."""
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(header))
    rows = []
    for line in lines[start + 2 :]:
        if not line.startswith("|"):
            break
        # Split at the unescaped pipes only.
        cells, cell, escaped = [], "", False
        for ch in line.strip()[1:-1]:
            if ch == "|" and not escaped:
                cells.append(cell.strip())
                cell = ""
            else:
                cell += ch
            escaped = ch == "\\" and not escaped
        cells.append(cell.strip())
        rows.append(cells)
    return lines[start].count("|") - 1, rows


class EmbeddingDoc(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        out = subprocess.run([VIEWER, "--typelib"], stdout=subprocess.PIPE, env=env, timeout=120, check=True)
        cls.lib = json.loads(out.stdout)
        generated = run()
        assert generated.returncode == 0, generated.stderr
        cls.text = generated.stdout

    def test_every_member_is_in_its_table_with_the_right_cells(self):
        columns, rows = table(self.text, "| property |")
        self.assertTrue(all(len(r) == columns for r in rows), "a property row has a stray or missing cell")
        by_name = {r[0].strip("`"): r for r in rows}
        properties = self.lib["interface"]["properties"]
        self.assertEqual(list(by_name), [p["name"] for p in properties])
        # A persisted property shows its bag key (ImageDesc is the key of PrintImageDesc); the
        # read-only ones are marked so.
        self.assertEqual(by_name["PrintImageDesc"][4], "`ImageDesc`")
        self.assertIn("`300`", by_name["FetchDelay"][3])
        self.assertIn("0x8000000F", by_name["BackColor"][3])
        self.assertEqual(by_name["PageCount"][2], "read-only")
        self.assertEqual(sum(1 for r in rows if r[4]), 27)

        columns, rows = table(self.text, "| event |")
        self.assertTrue(all(len(r) == columns for r in rows))
        events = {r[0].strip("`"): r[1] for r in rows}
        self.assertEqual(list(events), [e["name"] for e in self.lib["events"]["events"]])
        self.assertIn("CancelJob: Boolean (`bool`) (**by reference**)", events["PrintJobBegin"])
        self.assertNotIn("by reference", events["PageChanged"])

        columns, rows = table(self.text, "| method |")
        methods = {r[0].strip("`"): r[1] for r in rows}
        self.assertIn("PageNum: Integer (`qint16`) = `1` (optional)", methods["LoadDocumentByDocID"])
        self.assertEqual(methods["GetLastError"].count("**by reference**"), 5)

        _, rows = table(self.text, "| enumeration |")
        self.assertIn("psA4 = 9", dict((r[0].strip("`"), r[1]) for r in rows)["fpPaperSize"])

    def test_check_and_write_keep_the_text_around_the_block(self):
        with tempfile.TemporaryDirectory() as folder:
            readme = os.path.join(folder, "README.md")
            with open(readme, "w", encoding="utf-8") as f:
                f.write("# Title\n\nBefore.\n\n<!-- embedding:begin -->\nold text\n<!-- embedding:end -->\n\nAfter.\n")
            stale = run("--check", readme)
            self.assertEqual(stale.returncode, 1)
            self.assertIn("-old text", stale.stdout)

            self.assertEqual(run("--write", readme).returncode, 0)
            with open(readme, encoding="utf-8") as f:
                written = f.read()
            self.assertEqual(
                written,
                "# Title\n\nBefore.\n\n<!-- embedding:begin -->\n" + self.text + "<!-- embedding:end -->\n\nAfter.\n",
            )
            self.assertEqual(run("--check", readme).returncode, 0)

            # One edited cell is a difference.
            with open(readme, "w", encoding="utf-8") as f:
                f.write(written.replace("| `FetchDelay` |", "| `FetchDelays` |"))
            self.assertEqual(run("--check", readme).returncode, 1)

    def test_a_readme_without_markers_is_skipped_by_check_and_refused_by_write(self):
        with tempfile.TemporaryDirectory() as folder:
            readme = os.path.join(folder, "README.md")
            for content in ("# Title\n", "<!-- embedding:end -->\n<!-- embedding:begin -->\n"):
                with self.subTest(content=content):
                    with open(readme, "w", encoding="utf-8") as f:
                        f.write(content)
                    self.assertEqual(run("--check", readme).returncode, 77)
                    self.assertEqual(run("--write", readme).returncode, 2)
                    with open(readme, encoding="utf-8") as f:
                        self.assertEqual(f.read(), content)


if __name__ == "__main__":
    SCRIPT, VIEWER = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
