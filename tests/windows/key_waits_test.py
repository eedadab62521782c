"""windows.key_waits: the Windows program's key waits on a console. Under Wine a
program started on a terminal gets a console on it; a "more" listing there
shows exactly one more line per key, whether the key sends one character, an
escape sequence (an arrow) or several bytes of UTF-8 (é), and Ctrl-C ends it.
With no console at all (input from a pipe) it does not wait: see the
differential run's "mem con more".

Usage: key_waits_test.py STATE WINDOWS_VEXTOOL
"""
# SPDX-License-Identifier: MIT

import shutil
import tempfile
import time

from session import load
from vextest.script import report, run_main
from vextest.terminal import Terminal

SESSION_SECONDS = 60  # a guard against a hung Wine, not a measure of speed
KEYS = [b"a", b"\x1b[A", "é".encode(), b" ", b"\r"]
SETTLE = 0.5  # a key that gave more than one line would have shown them by then


def lines(screen):
    return screen.count(b"\n")


def main(state, windows):
    session = load(state, windows)
    failures = []
    with tempfile.TemporaryDirectory(prefix="vextool-keys-") as tmp:
        env = dict(session.env, TERM="xterm")
        env.pop("VEXTOOL_MACHINE", None)  # the default simulated PC
        t = Terminal("vextool.exe", [shutil.which("wine"), windows, "mem", "con", "more"], env, tmp, SESSION_SECONDS)
        try:
            t.wait_shown("the first vector", rb"\$00 ")
            time.sleep(SETTLE)
            t.pump()
            for key in KEYS:
                before = lines(t.screen)
                t.type(key)
                t.wait_for(f"a line for the key {key!r}", lambda: lines(t.screen) > before)
                time.sleep(SETTLE)
                t.pump()
                if lines(t.screen) - before != 1:
                    failures.append(f"the key {key!r} gave {lines(t.screen) - before} lines")
            t.type(b"\x03")
            t.wait_end()
            shown = t.screen.count(b"$")
            if shown >= 256:
                failures.append("Ctrl-C did not end the listing")
        except RuntimeError as e:
            failures.append(str(e))
        finally:
            t.close()
    return report(failures, f"{len(KEYS)} keys, ")


if __name__ == "__main__":
    run_main(main, __doc__, 2)
