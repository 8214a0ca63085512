#!/usr/bin/env python3
"""Writes the control's host interface as markdown, from `scrivio-viewer --typelib`.

The README keeps the generated text between the lines `<!-- embedding:begin -->` and
`<!-- embedding:end -->`:

  embedding-doc.py --viewer build/dev/apps/viewer/scrivio-viewer             # print the block
  embedding-doc.py --viewer ... --check README.md    # exit 1 and show a diff when the block differs
  embedding-doc.py --viewer ... --write README.md    # replace the block with the generated text

`--typelib FILE` reads saved JSON instead of running the viewer. With --check, a README without
the markers exits with status 77 (nothing to compare yet).
"""

import argparse
import difflib
import json
import os
import subprocess
import sys
import tempfile

BEGIN = "<!-- embedding:begin -->"
END = "<!-- embedding:end -->"
EXIT_NO_MARKERS = 77

# The type library's type names and the C++ types of ImageView that carry them.
CPP_TYPES = {
    "text": "QString",
    "Long": "qint32",
    "Integer": "qint16",
    "Boolean": "bool",
    "OLE_COLOR": "quint32",
    "Font": "QFont",
    "Variant": "QVariant",
}


def load_typelib(args):
    if args.typelib:
        with open(args.typelib, encoding="utf-8") as f:
            return json.load(f)
    env = dict(os.environ)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    # The viewer needs no settings to describe itself; keep any it might touch out of the user's own.
    with tempfile.TemporaryDirectory(prefix="embedding-doc-") as config:
        env["XDG_CONFIG_HOME"] = config
        try:
            out = subprocess.run(
                [args.viewer, "--typelib"],
                env=env,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                timeout=120,
                check=True,
            ).stdout
        except (OSError, subprocess.SubprocessError) as e:
            sys.exit(f"embedding-doc: cannot run {args.viewer} --typelib: {e}")
    try:
        return json.loads(out.decode("utf-8"))
    except ValueError as e:
        sys.exit(f"embedding-doc: {args.viewer} --typelib did not print JSON: {e}")


def cell(text):
    """Text for one markdown table cell."""
    return str(text).replace("\\", "\\\\").replace("|", "\\|").replace("\n", " ").strip()


def code(text):
    return "`" + str(text).replace("`", "'") + "`" if str(text) != "" else ""


def type_name(name, enum_names):
    if name in enum_names:
        return f"{name} (`ImageView::{name}`)"
    cpp = CPP_TYPES.get(name)
    return f"{name} (`{cpp}`)" if cpp else name


def json_literal(value):
    return json.dumps(value, ensure_ascii=False)


def default_text(prop, enums):
    bag = prop.get("persisted")
    if bag is None:
        return "not persisted"
    if bag.get("defaultFrom"):
        return bag["defaultFrom"]
    value = bag.get("default")
    if prop.get("type") == "OLE_COLOR" and isinstance(value, int):
        return code(f"0x{value:08X}")
    members = {m["value"]: m["name"] for m in enums.get(prop.get("type"), {}).get("members", [])}
    if value in members:
        return f"{code(json_literal(value))} ({members[value]})"
    return code(json_literal(value))


def argument_text(arg, enum_names):
    text = f"{arg['name']}: {type_name(arg['type'], enum_names)}"
    if "default" in arg:
        text += f" = {code(json_literal(arg['default']))}"
    marks = []
    if arg.get("optional"):
        marks.append("optional")
    if arg.get("byRef"):
        marks.append("**by reference**")
    if marks:
        text += " (" + ", ".join(marks) + ")"
    return text


def arguments_text(args, enum_names):
    return "; ".join(argument_text(a, enum_names) for a in args) if args else "none"


def render(lib):
    interface = lib["interface"]
    all_enums = list(lib.get("enums", [])) + list(lib.get("usedEnums", []))
    enum_names = {e["name"] for e in all_enums}
    enums = {e["name"]: e for e in all_enums}
    lines = [
        f"Generated from `scrivio-viewer --typelib` by `scripts/embedding-doc.py` (type library "
        f"{lib['library']} {lib['version']}, class {code(lib['coclass'])}); do not edit by hand.",
        "",
        f"**Properties** (Qt properties of `ImageView`, in interface order; the bag keys are the "
        f"persisted ones, read by `ReadProperties` and written by `WriteProperties`):",
        "",
        "| property | type | access | default | bag key | help |",
        "|---|---|---|---|---|---|",
    ]
    for p in interface["properties"]:
        access = "read/write" if any(a.startswith("put") for a in p.get("accessors", [])) else "read-only"
        bag = p.get("persisted")
        key = code(bag["key"]) if bag else ""
        if bag and bag.get("note"):
            key += f" ({bag['note']})"
        lines.append(
            f"| {code(p['name'])} | {cell(type_name(p['type'], enum_names))} | {access} | "
            f"{cell(default_text(p, enums))} | {cell(key)} | {cell(p.get('help', ''))} |"
        )

    lines += [
        "",
        "**Methods** (`Q_INVOKABLE`, so also callable through `QMetaObject::invokeMethod`):",
        "",
        "| method | arguments | returns | help |",
        "|---|---|---|---|",
    ]
    for m in interface["methods"]:
        returns = type_name(m["returns"], enum_names) if m.get("returns") else "nothing"
        lines.append(
            f"| {code(m['name'])} | {cell(arguments_text(m.get('args', []), enum_names))} | "
            f"{cell(returns)} | {cell(m.get('help', ''))} |"
        )

    lines += [
        "",
        "**Events** (Qt signals of `ImageView`; a by-reference argument is a non-const reference "
        "that a directly connected handler may change):",
        "",
        "| event | arguments | help |",
        "|---|---|---|",
    ]
    for e in lib["events"]["events"]:
        lines.append(
            f"| {code(e['name'])} | {cell(arguments_text(e.get('args', []), enum_names))} | "
            f"{cell(e.get('help', ''))} |"
        )

    lines += [
        "",
        "**Enumerations** (members of `ImageView`):",
        "",
        "| enumeration | members |",
        "|---|---|",
    ]
    for e in all_enums:
        members = ", ".join(f"{m['name']} = {m['value']}" for m in e.get("members", []))
        lines.append(f"| {code(e['name'])} | {cell(members)} |")
    return "\n".join(lines) + "\n"


def split_readme(text):
    """(before, block, after) around the markers, or None when they are missing or out of order."""
    begin = text.find(BEGIN)
    end = text.find(END, begin + len(BEGIN)) if begin >= 0 else -1
    if begin < 0 or end < 0:
        return None
    start = text.find("\n", begin)
    if start < 0 or start > end:
        return None
    return text[: start + 1], text[start + 1 : end], text[end:]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--viewer", help="the scrivio-viewer program to ask for --typelib")
    source.add_argument("--typelib", help="a file holding the --typelib JSON")
    action = parser.add_mutually_exclusive_group()
    action.add_argument("--check", metavar="README", help="compare the README's block with the generated text")
    action.add_argument("--write", metavar="README", help="replace the README's block with the generated text")
    args = parser.parse_args()

    generated = render(load_typelib(args))
    readme_path = args.check or args.write
    if not readme_path:
        sys.stdout.write(generated)
        return 0

    with open(readme_path, encoding="utf-8") as f:
        readme = f.read()
    parts = split_readme(readme)
    if parts is None:
        message = f"{readme_path} has no {BEGIN} ... {END} block"
        if args.check:
            print(f"embedding-doc: {message}; nothing to check", file=sys.stderr)
            return EXIT_NO_MARKERS
        print(f"embedding-doc: {message}; add the two marker lines first", file=sys.stderr)
        return 2
    before, block, after = parts

    if args.check:
        if block == generated:
            return 0
        diff = difflib.unified_diff(
            block.splitlines(keepends=True),
            generated.splitlines(keepends=True),
            f"{readme_path} (embedding block)",
            "generated from --typelib",
        )
        sys.stdout.writelines(diff)
        print(f"embedding-doc: {readme_path} differs from the host interface; "
              f"run scripts/embedding-doc.py --viewer ... --write {readme_path}", file=sys.stderr)
        return 1

    if block != generated:
        with open(readme_path, "w", encoding="utf-8") as f:
            f.write(before + generated + after)
    return 0


if __name__ == "__main__":
    sys.exit(main())
