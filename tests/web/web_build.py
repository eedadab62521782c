"""web.build: the page vextool.html, built by emscripten (emcmake, -DVEXTOOL_WEB=ON)
in a build directory of its own, configured once and brought up to date on
every run, and its release file vextool-VERSION.html, the same bytes.
Skipped (77) where emscripten or node is missing; fails when the emscripten
is not the version the page is made with.

Usage: web_build.py SOURCE_DIR BUILD_DIR
"""
# SPDX-License-Identifier: MIT

import re
import subprocess
import tempfile
from pathlib import Path

from vextest.script import run_main
from vextest.support import bounded
from vextest.tree_build import build_tree
from web_common import EMSCRIPTEN_VERSION, need_emscripten, web_environment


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
        configure = ["emcmake", "cmake", "-S", source, "-B", build, "-DVEXTOOL_WEB=ON", "-DCMAKE_BUILD_TYPE=Release"]
        if not build_tree(configure, build, env=env):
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
    run_main(main, __doc__, 2)
