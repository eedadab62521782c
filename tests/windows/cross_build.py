"""windows.build: the cross build of the Windows program and its unit tests
(cmake/mingw64.cmake) in a build directory of its own, configured once and
brought up to date on every run. Skipped (77) where mingw-w64, GoogleTest's
sources or Wine are missing.

Usage: cross_build.py SOURCE_DIR BUILD_DIR
"""
# SPDX-License-Identifier: MIT

import os
import shutil
import subprocess
import sys
from pathlib import Path

from session import skip
from vextest.support import TimedOut, bounded
from vextest.wine import wine_missing

COMPILER = "x86_64-w64-mingw32-g++-posix"  # as cmake/mingw64.cmake names it
GTEST_SOURCES = Path("/usr/src/googletest")
STEP_TIMEOUT = 500  # a guard against a hung compiler, not a measure of speed


def main(source, build):
    if not shutil.which(COMPILER):
        skip(f"{COMPILER} is not installed (apt-get install -y --no-install-recommends g++-mingw-w64-x86-64)")
    if not (GTEST_SOURCES / "CMakeLists.txt").exists():
        skip(f"GoogleTest's sources are not in {GTEST_SOURCES} (apt-get install -y libgtest-dev)")
    missing = wine_missing()
    if missing:
        skip(f"{missing} is not installed: nothing could run the Windows program")
    steps = []
    if not (Path(build) / "CMakeCache.txt").exists():
        steps.append(["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                      "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, "cmake", "mingw64.cmake")])
    steps.append(["cmake", "--build", build, "-j", str(os.cpu_count() or 2)])
    for step in steps:
        try:
            run = bounded(step, STEP_TIMEOUT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        except TimedOut as e:
            print("FAIL:", e)
            return 1
        if run.returncode != 0:
            print(run.stdout.decode("utf-8", "replace"))
            print(f"FAIL: {' '.join(step)} ended with {run.returncode}")
            return 1
    print("built", os.path.join(build, "vextool.exe"))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
