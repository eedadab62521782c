"""What the benchmark's scripts share (bench/run.py, bench/dos_bench.py): the
program's conversions, the report of the figures as text and as Markdown, and
the end of a run that cannot measure."""
# SPDX-License-Identifier: MIT

import os
import re
import sys
from pathlib import Path

ROOT = str(Path(__file__).resolve().parents[3])  # the project: tests/python/vextest/ is three below


def program_conversions():
    """The thirteen conversions of the program's own table (app/command_line.cpp),
    each with the arguments that select it: the words mem and con, or a file
    named for its extension (x.dat, x.ivt as sources; out.ivt and the like as
    targets). Returns (type, source, target) rows."""
    with open(os.path.join(ROOT, "app", "command_line.cpp")) as f:
        rows = re.findall(r'\{"(\w+2\w+)", "(\.\w+)", "(\.\w+)"', f.read())
    if len(rows) != 13:
        fail(f"found {len(rows)} rows in the conversion table of app/command_line.cpp, not 13")

    def argument(extension, name):
        return {".MEM": "mem", ".CON": "con"}.get(extension, name + extension.lower())
    return [(kind, argument(source, "x"), argument(target, "out")) for kind, source, target in rows]


def fail(message):
    sys.exit("bench: " + message)


def machine_description():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return f"{model}, {os.cpu_count()} CPUs, {os.uname().sysname} {os.uname().release}"


class Report:
    """The results as a plain-text table on standard output and as Markdown."""

    def __init__(self):
        self.parts = []

    def section(self, title):
        self.parts.append(("section", title))

    def note(self, text):
        self.parts.append(("note", text))

    def table(self, header, rows):
        self.parts.append(("table", (header, rows)))

    def text(self):
        out = []
        for kind, value in self.parts:
            if kind == "section":
                out += ["", value, "=" * len(value)]
            elif kind == "note":
                out.append(value)
            else:
                header, rows = value
                widths = [max(len(str(c)) for c in column) for column in zip(header, *rows)]
                for i, row in enumerate([header] + rows):
                    out.append("  ".join(str(c).ljust(w) for c, w in zip(row, widths)).rstrip())
                    if i == 0:
                        out.append("  ".join("-" * w for w in widths))
        return "\n".join(out) + "\n"

    def markdown(self, command):
        out = [f"Produced by `{command}`."]
        for kind, value in self.parts:
            if kind == "section":
                out += ["", f"#### {value}", ""]
            elif kind == "note":
                out += [value, ""]
            else:
                header, rows = value
                out.append("| " + " | ".join(header) + " |")
                out.append("|" + "|".join("---" for _ in header) + "|")
                for row in rows:
                    out.append("| " + " | ".join(str(c).replace("|", "\\|") for c in row) + " |")
        return "\n".join(out) + "\n"
