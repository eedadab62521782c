"""windows.build: the cross build of the Windows program and its unit tests
(cmake/mingw64.cmake) in a build directory of its own, configured once and
brought up to date on every run. Skipped (77) where mingw-w64, GoogleTest's
sources or Wine are missing.

Usage: cross_build.py SOURCE_DIR BUILD_DIR
"""
# SPDX-License-Identifier: MIT

import os
import shutil
from pathlib import Path

from vextest.script import run_main, skip
from vextest.tree_build import build_tree
from vextest.wine import wine_missing

COMPILER = "x86_64-w64-mingw32-g++-posix"  # as cmake/mingw64.cmake names it
GTEST_SOURCES = Path("/usr/src/googletest")


def mingw_configure(source, build, *options):
    """The command that configures source in build for Windows (a release
    build with mingw-w64), with CMake's options added."""
    return ["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release", *options,
            "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, "cmake", "mingw64.cmake")]


def main(source, build):
    if not shutil.which(COMPILER):
        skip(f"{COMPILER} is not installed (apt-get install -y --no-install-recommends g++-mingw-w64-x86-64)")
    if not (GTEST_SOURCES / "CMakeLists.txt").exists():
        skip(f"GoogleTest's sources are not in {GTEST_SOURCES} (apt-get install -y libgtest-dev)")
    missing = wine_missing()
    if missing:
        skip(f"{missing} is not installed: nothing could run the Windows program")
    if not build_tree(mingw_configure(source, build), build):
        return 1
    print("built", os.path.join(build, "vextool.exe"))
    return 0


if __name__ == "__main__":
    run_main(main, __doc__, 2)
