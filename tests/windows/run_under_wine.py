"""Runs one Windows program of the cross build under the group's Wine session
and ends with its exit code (its output passed on).

Usage: run_under_wine.py STATE PROGRAM.EXE [ARGS...]
"""
# SPDX-License-Identifier: MIT

import os
import subprocess
import sys

from session import load

RUN_TIMEOUT = 240  # a guard against a hung run, not a measure of speed

if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    session = load(sys.argv[1], sys.argv[2])
    run = session.run(sys.argv[2], sys.argv[3:], os.path.dirname(sys.argv[2]), timeout=RUN_TIMEOUT,
                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    sys.stdout.write(run.stdout.decode("utf-8", "replace"))
    print(f"{os.path.basename(sys.argv[2])} ended with {run.returncode}")
    sys.exit(run.returncode)
