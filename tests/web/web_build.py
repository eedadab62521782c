"""web.build: the page vextool.html, built by emscripten (emcmake, -DVEXTOOL_WEB=ON)
in a build directory of its own, configured once and brought up to date on
every run, and its release file vextool-VERSION.html, the same bytes.
Skipped (77) where emscripten or node is missing; fails when the emscripten
is not the version the page is made with.

Usage: web_build.py SOURCE_DIR BUILD_DIR
"""
# SPDX-License-Identifier: MIT

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

from vextest.support import TimedOut, bounded
from web_common import EMSCRIPTEN_VERSION, need_emscripten, web_environment

STEP_TIMEOUT = 500  # a guard against a hung compiler, not a measure of speed


def main(source, build):
    need_emscripten()
    with tempfile.TemporaryDirectory() as home:
        env = web_environment(home)
        version = bounded(["em++", "--version"], 60, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        found = re.search(rb"(\d+\.\d+\.\d+)", version.stdout)
        if found is None or found[1].decode() != EMSCRIPTEN_VERSION:
            print(version.stdout.decode("utf-8", "replace"))
            print(f"FAIL: the page is built with emscripten {EMSCRIPTEN_VERSION} (Debian 12's)")
            return 1
        steps = []
        if not (Path(build) / "CMakeCache.txt").exists():
            steps.append(["emcmake", "cmake", "-S", source, "-B", build, "-DVEXTOOL_WEB=ON",
                          "-DCMAKE_BUILD_TYPE=Release"])
        steps.append(["cmake", "--build", build, "-j", str(os.cpu_count() or 2)])
        for step in steps:
            try:
                run = bounded(step, STEP_TIMEOUT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
            except TimedOut as e:
                print("FAIL:", e)
                return 1
            if run.returncode != 0:
                print(run.stdout.decode("utf-8", "replace"))
                print(f"FAIL: {' '.join(step)} ended with {run.returncode}")
                return 1
    page = Path(build) / "vextool.html"
    cache = (Path(build) / "CMakeCache.txt").read_text()
    version = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", cache, re.M)[1]
    release = Path(build) / f"vextool-{version}.html"
    if not release.exists() or release.read_bytes() != page.read_bytes():
        print(f"FAIL: the release file {release} is not the page")
        return 1
    print("built", page, "and the release file", release)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
