"""A build of the project's tree with another toolchain (the Windows programs'
cross build, the page's emscripten build) in a build directory of its own:
configured where it is not yet, then brought up to date, each step under a
time-out."""
# SPDX-License-Identifier: MIT

import os
import subprocess
from pathlib import Path

from vextest.support import TimedOut, bounded

STEP_TIMEOUT = 500  # a guard against a hung compiler, not a measure of speed


def build_tree(configure, build, target=None, env=None):
    """Runs configure (the command that configures the tree in build) unless
    build holds a configured tree already, then builds target (all when None)
    there, with env as the environment (ours when None). True when both went
    well; else the failing step is reported (its output, then a FAIL line) and
    False returned."""
    steps = []
    if not (Path(build) / "CMakeCache.txt").exists():
        steps.append(configure)
    steps.append(["cmake", "--build", build, *(["--target", target] if target else []),
                  "-j", str(os.cpu_count() or 2)])
    for step in steps:
        try:
            run = bounded(step, STEP_TIMEOUT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        except TimedOut as e:
            print("FAIL:", e)
            return False
        if run.returncode != 0:
            print(run.stdout.decode("utf-8", "replace"))
            print(f"FAIL: {' '.join(step)} ended with {run.returncode}")
            return False
    return True
