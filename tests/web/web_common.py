"""What the web tests share: the tools they need (each test skips, 77, when
one is missing), the environment for emscripten and node, and the page's
build directory."""
# SPDX-License-Identifier: MIT

import os
import shutil
from pathlib import Path

from vextest.script import skip
# Debian's emscripten finds its node modules (acorn) only through NODE_PATH
# when the node on the PATH is not Debian's own.
DEBIAN_NODE_MODULES = "/usr/share/nodejs"
# The emscripten the page is built and tested with (Debian 12's).
EMSCRIPTEN_VERSION = "3.1.6"


def web_environment(home):
    """The environment for emcmake, em++ and node: NODE_PATH for emscripten's
    modules, and home as HOME, so nothing of the user's is touched."""
    env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home), XDG_CACHE_HOME=str(home))
    if Path(DEBIAN_NODE_MODULES).is_dir():
        paths = [p for p in env.get("NODE_PATH", "").split(os.pathsep) if p]
        env["NODE_PATH"] = os.pathsep.join([*paths, DEBIAN_NODE_MODULES])
    return env


def need_emscripten():
    for tool in ("emcmake", "em++", "node"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed (apt-get install -y --no-install-recommends emscripten)")


def need_page(build):
    """The page and its module, made by web.build."""
    page = Path(build) / "vextool.html"
    module = Path(build) / "machine" / "web" / "vextool_module.js"
    if not page.exists() or not module.exists():
        skip(f"{page} was not built (web.build skipped or failed)")
    return page, module
