"""What the live tests (and bench/live.py) share beyond tests/python/support.py:
the host program run with their deadline, the vectors of a memory and the
blocks they point into, and the end of a process they started."""
# SPDX-License-Identifier: MIT
import functools
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "python"))
from support import host_environment, host_output, run_host  # noqa: E402,F401

RUN_DEADLINE = 20.0  # seconds for one run of the program

# vextool(program, cwd, machine, *args): the run's exit code and its output as text.
vextool = functools.partial(host_output, timeout=RUN_DEADLINE)


def vector(memory, n):
    return int.from_bytes(memory[4 * n:4 * n + 4], "little")


def vectors_of(memory):
    return [vector(memory, n) for n in range(256)]


def blocks_behind(memory, size):
    """The distinct aligned blocks of size bytes that the vectors point into."""
    return {((v >> 16) * 16 + (v & 0xFFFF)) // size for v in vectors_of(memory)}


def end(process):
    """Kills a process the test started, by its own id, if it still runs."""
    if process.poll() is None:
        process.kill()
        process.wait()
