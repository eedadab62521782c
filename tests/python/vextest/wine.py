"""What the tests that run Windows programs under Wine share: whether Wine is
there, and the environment of a throwaway prefix, headless and quiet."""
# SPDX-License-Identifier: MIT

import os
import shutil

WINE_PROGRAMS = ("wine", "wineserver", "wineboot")


def wine_missing():
    """The first of Wine's programs that is not installed, or None."""
    return next((p for p in WINE_PROGRAMS if not shutil.which(p)), None)


def wine_environment(prefix, home, **extra):
    """The environment of a Wine run in prefix: no display, no debugging
    output, no downloads of Mono or Gecko, and home as the home directory (the
    first boot writes menu entries and MIME types under ~/.config and
    ~/.local/share), so nothing of the user's is touched."""
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               HOME=str(home), **extra)
    for name in [n for n in env if n.startswith("XDG_")] + ["DISPLAY", "WAYLAND_DISPLAY"]:
        env.pop(name, None)
    return env
