#!/usr/bin/env python3
"""Checks the #include lines of the program's sources against its layers.

The layers, each of which may use only those before it:

    table  <-  machine  <-  owners  <-  formats  <-  app

machine/dos/, machine/host/, machine/windows/ and machine/web/ (the page's
module) are the platforms: they may
include table/, machine/services.h (the interface they implement), their own
directory, machine/common/ (what platforms share), and the program entries
app/program.h and app/vexmap.h (which their entry files hand over to), and no
other file of the core. machine/common/ keeps to the same rule (no platform's
files). No core file includes a platform's files or machine/common/. Every
quoted include names its file from the top of the tree ("layer/file.h").

Usage: check_layers.py SOURCE_DIR   (exit code 1 and one line per fault)
       check_layers.py --self-check (the rules find the faults they should)
"""
# SPDX-License-Identifier: MIT
import re
import sys
import tempfile
from pathlib import Path

LAYERS = ["table", "machine", "owners", "formats", "app"]
PLATFORMS = ["machine/dos", "machine/host", "machine/windows", "machine/web", "machine/common"]
SHARED = "machine/common"
PLATFORM_MAY_INCLUDE = ["machine/services.h", "app/program.h", "app/vexmap.h"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def platform_of(path):
    return next((p for p in PLATFORMS if path.startswith(p + "/")), None)


def layer_of(path):
    top = path.split("/", 1)[0]
    return LAYERS.index(top) if top in LAYERS and "/" in path else None


def faults_of(source, included):
    """Why the file source may not include included, or None."""
    if ".." in included.split("/") or layer_of(included) is None:
        return "not named from the top of the tree"
    platform = platform_of(source)
    if platform is not None:
        if (included.startswith("table/") or included.startswith(platform + "/")
                or included.startswith(SHARED + "/") or included in PLATFORM_MAY_INCLUDE):
            return None
        return ("a platform uses only table/, machine/services.h, its own files, machine/common/ "
                "and the program entries")
    if platform_of(included) is not None:
        return "the core never includes a platform's files"
    if layer_of(included) > layer_of(source):
        return f"{LAYERS[layer_of(source)]}/ may not use {LAYERS[layer_of(included)]}/"
    return None


def check(root):
    root = Path(root)
    faults = []
    for layer in LAYERS:
        for file in sorted((root / layer).rglob("*")):
            if file.suffix not in (".h", ".cpp", ".S"):
                continue
            source = file.relative_to(root).as_posix()
            text = file.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                why = faults_of(source, match[1])
                if why:
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(f"{source}:{line}: #include \"{match[1]}\": {why}")
    return faults


def self_check():
    # A tree with one include of every kind the rules must find, and the
    # includes that they must allow.
    files = {
        "table/a.h": '#include "table/b.h"\n#include "machine/services.h"\n',
        "machine/m.cpp": '#include "table/a.h"\n#include "machine/services.h"\n#include "formats/f.h"\n',
        "machine/n.cpp": '#include "machine/host/host.h"\n',
        "formats/f.cpp": '#include "machine/m.h"\n#include "app/program.h"\n#include "../table/a.h"\n',
        "owners/o.cpp": '#include "machine/services.h"\n#include "formats/f.h"\n#include "table/a.h"\n',
        "machine/t.cpp": '#include "owners/o.h"\n',
        "app/p.cpp": '#include "formats/f.h"\n#include "machine/m.h"\n#include "table/a.h"\n#include "b.h"\n'
                     '#include "owners/o.h"\n',
        "machine/host/x.cpp": '#include "machine/host/host.h"\n#include "machine/services.h"\n'
                              '#include "app/program.h"\n#include "table/a.h"\n#include "machine/text_file.h"\n'
                              '#include "machine/dos/registers.h"\n#include "formats/f.h"\n'
                              '#include "app/vexmap.h"\n#include "owners/o.h"\n#include "machine/common/c.h"\n',
        "machine/common/c.cpp": '#include "machine/common/c.h"\n#include "machine/services.h"\n'
                                '#include "machine/windows/platform.h"\n#include "table/a.h"\n',
        "machine/windows/w.cpp": '#include "machine/common/c.h"\n#include "machine/host/host.h"\n',
        "formats/g.cpp": '#include "machine/common/c.h"\n',
        "machine/web/p.cpp": '#include "machine/common/c.h"\n#include "app/program.h"\n'
                             '#include "machine/windows/platform.h"\n#include "machine/web/web.h"\n',
        "formats/h.cpp": '#include "machine/web/web.h"\n',
    }
    expected = {
        "table/a.h:2", "machine/m.cpp:3", "machine/n.cpp:1", "formats/f.cpp:2", "formats/f.cpp:3",
        "app/p.cpp:4", "machine/host/x.cpp:5", "machine/host/x.cpp:6", "machine/host/x.cpp:7",
        "machine/host/x.cpp:9", "owners/o.cpp:2", "machine/t.cpp:1",
        "machine/common/c.cpp:3", "machine/windows/w.cpp:2", "formats/g.cpp:1",
        "machine/web/p.cpp:3", "formats/h.cpp:1",
    }
    with tempfile.TemporaryDirectory() as temp:
        for name, text in files.items():
            (Path(temp) / name).parent.mkdir(parents=True, exist_ok=True)
            (Path(temp) / name).write_text(text)
        found = {":".join(f.split(":")[:2]) for f in check(temp)}
    if found != expected:
        print(f"the layer rules found {sorted(found)}, expected {sorted(expected)}")
        return 1
    return 0


def main():
    if sys.argv[1:] == ["--self-check"]:
        return self_check()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
