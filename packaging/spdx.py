#!/usr/bin/env python3
"""Checks, or adds, the SPDX licence line of every source file git tracks.

  packaging/spdx.py check   lists the files without the line (exit 1 if any)
  packaging/spdx.py add     adds it where it is missing

The line, "SPDX-License-Identifier: MIT" in the file's comment style, goes
after the comment that opens the file (after a #! line), so that a file still
begins by saying what it is for. Data files (corpora, the documents, the
Debian templates) get none.
"""
import os
import subprocess
import sys

IDENTIFIER = "SPDX-License-Identifier: MIT"
# Comment style by the end of the name: (line prefix, or block opener and closer).
STYLES = [
    ((".cpp", ".h"), "//"),
    ((".S", ".py", ".sh", ".cmake", "CMakeLists.txt", ".ci/run"), "#"),
    ((".c", ".ld"), ("/*", "*/")),
    (("vextool.1",), '.\\"'),
]


def style_of(name):
    for endings, style in STYLES:
        if name.endswith(endings):
            return style
    return None


def with_identifier(lines, style):
    """The lines with the identifier inserted after the opening comment."""
    start = 1 if lines and lines[0].startswith("#!") else 0
    end = start
    if isinstance(style, tuple):
        opener, closer = style
        if end < len(lines) and lines[end].lstrip().startswith(opener):
            while end < len(lines) and closer not in lines[end]:
                end += 1
            end += 1
        line = "%s %s %s\n" % (opener, IDENTIFIER, closer)
    elif style == "#" and end < len(lines) and lines[end].startswith('"""'):
        # A Python docstring: after its closing quotes.
        if '"""' not in lines[end][3:]:
            end += 1
            while end < len(lines) and '"""' not in lines[end]:
                end += 1
        end += 1
        line = "# %s\n" % IDENTIFIER
    else:
        while end < len(lines) and lines[end].startswith(style):
            end += 1
        line = "%s %s\n" % (style, IDENTIFIER)
    return lines[:end] + [line] + lines[end:]


def tracked_files(root):
    """The names of the files git tracks in the tree at root, or None outside a
    git checkout (or without git)."""
    try:
        run = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return None
    if run.returncode != 0:
        return None
    return [name for name in run.stdout.decode().split("\0") if name]


def main():
    if sys.argv[1:] not in (["check"], ["add"]):
        print(__doc__.strip())
        return 2
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    names = tracked_files(root)
    if names is None:
        print("spdx.py: not a git checkout (or git is missing): %s" % root)
        return 2
    missing = []
    for name in names:
        style = style_of(name)
        path = os.path.join(root, name)
        if style is None or os.path.islink(path):
            continue
        with open(path, encoding="utf-8") as f:
            lines = f.readlines()
        if any(IDENTIFIER in line for line in lines[:40]):
            continue
        missing.append(name)
        if sys.argv[1] == "add":
            with open(path, "w", encoding="utf-8") as f:
                f.writelines(with_identifier(lines, style))
    for name in missing:
        print(("added: " if sys.argv[1] == "add" else "missing: ") + name)
    return 1 if missing and sys.argv[1] == "check" else 0


if __name__ == "__main__":
    sys.exit(main())
