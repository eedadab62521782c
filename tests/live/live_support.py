"""What the live tests (and bench/live.py) share beyond tests/python/support.py:
the vectors of a memory, and the end of a process they started."""
# SPDX-License-Identifier: MIT
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "python"))
from support import host_environment, run_host  # noqa: E402,F401

RUN_DEADLINE = 20.0  # seconds for one run of the program


def vector(memory, n):
    return int.from_bytes(memory[4 * n:4 * n + 4], "little")


def vectors_of(memory):
    return [vector(memory, n) for n in range(256)]


def end(process):
    """Kills a process the test started, by its own id, if it still runs."""
    if process.poll() is None:
        process.kill()
        process.wait()
