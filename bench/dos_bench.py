#!/usr/bin/env python3
"""The DOS benchmark of VEXTOOL.COM on its own (bench/run.py runs it too): its
method, goals and figures are those of vextest/dos_bench.py, which it runs.

    bench/dos_bench.py [--build DIR] [--markdown FILE]

bench/vextest is a link to the test package (tests/python/vextest), so that
these scripts, run by hand, import it as the tests do.
"""
# SPDX-License-Identifier: MIT

import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree from the package
from vextest import dos_bench  # noqa: E402
from vextest.bench import ROOT, Report, program_conversions  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="the build directory")
    parser.add_argument("--markdown", metavar="FILE", help="also write the tables as Markdown")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vextool-dos-bench-")
    try:
        report = Report()
        ok = dos_bench.run(os.path.abspath(args.build), program_conversions(), report, work)
        report.section("Goals")
        report.note("all met" if ok else "NOT all met (see FAIL above)")
        sys.stdout.write(report.text())
        if args.markdown:
            with open(args.markdown, "w") as f:
                f.write(report.markdown("bench/dos_bench.py" + "".join(" " + a for a in sys.argv[1:])))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
