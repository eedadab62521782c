"""The Wine session of the windows.* tests: one fresh prefix under a temporary
directory and one wineserver kept alive for the whole group, so that each run
of a Windows program costs a tenth of a second, not a Wine start.

    session.py start STATE   makes the prefix, starts the server, writes STATE
    session.py stop STATE    ends the server by its process id, removes all

The tests load STATE with load(); a test finds no session (Wine or mingw-w64
missing, so the start was skipped) and reports itself skipped, exit code 77.
"""
# SPDX-License-Identifier: MIT

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from vextest.script import skip
from vextest.support import TimedOut, bounded
from vextest.wine import wine_environment, wine_missing

BOOT_TIMEOUT = 300  # a guard against a hung Wine, not a measure of speed
# The server ends by itself this long after its last program, should the
# group's last step never come (a test run cut short).
LINGER_SECONDS = 120


class Session:
    def __init__(self, state):
        self.root = Path(state["root"])
        self.prefix = Path(state["prefix"])
        self.pid = state["pid"]
        self.env = wine_environment(self.prefix, self.root)

    def run(self, program, args, cwd, env=None, timeout=60, **options):
        """program.exe with args under Wine, in cwd; env is added to the
        session's environment. Returns the finished process (see bounded)."""
        full = dict(self.env, **(env or {}))
        return bounded(["wine", str(program), *args], timeout, cwd=cwd, env=full, **options)

    def local_app_data(self):
        """The prefix's %LOCALAPPDATA% as a Linux path."""
        found = sorted(self.prefix.glob("drive_c/users/*/AppData/Local"))
        found = [p for p in found if p.parent.parent.name != "Public"]
        return found[0] if found else None


def load(state_file, *programs):
    """The running session, or a skip when there is none or one of the
    programs of the cross build is missing (windows.build was skipped)."""
    for program in programs:
        if not Path(program).exists():
            skip(f"{program} is not built: mingw-w64 is not installed (see windows.build)")
    try:
        return Session(json.loads(Path(state_file).read_text()))
    except FileNotFoundError:
        skip("no Wine session: Wine is not installed (see windows.session_start)")


def start(state_file):
    missing = wine_missing()
    if missing:
        skip(f"{missing} is not installed (apt-get install -y --no-install-recommends wine wine64)")
    Path(state_file).unlink(missing_ok=True)
    root = Path(tempfile.mkdtemp(prefix="vextool-windows-"))
    prefix = root / "prefix"
    env = wine_environment(prefix, root)
    try:
        boot = bounded(["wineboot", "-i"], BOOT_TIMEOUT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        # The first boot leaves programs behind that are still setting the
        # prefix up; the server ends once they are done.
        bounded(["wineserver", "-w"], BOOT_TIMEOUT, env=env)
    except TimedOut as e:
        shutil.rmtree(root, ignore_errors=True)
        print("FAIL:", e)
        return 1
    if boot.returncode != 0 or not (prefix / "system.reg").exists():
        shutil.rmtree(root, ignore_errors=True)
        skip(f"Wine cannot start a prefix here (wineboot -i: {boot.returncode}):\n" + boot.stdout.decode("latin-1"))
    # In the foreground, so that its process id is the server's own; in a
    # session of its own and without our pipes, so that the test ends now.
    server = subprocess.Popen(["wineserver", "-f", f"-p{LINGER_SECONDS}"], env=env, start_new_session=True,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    Path(state_file).write_text(json.dumps({"root": str(root), "prefix": str(prefix), "pid": server.pid}))
    # The first program on a new server starts Wine's own services, which stay
    # as long as the server and keep the standard output they were given: they
    # get none here, so that no test that reads a program's output waits for
    # them to end.
    try:
        bounded(["wine", "cmd", "/c", "exit"], BOOT_TIMEOUT, env=env, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except TimedOut as e:
        print("FAIL:", e)
        stop(state_file)
        return 1
    print(f"prefix {prefix}, wineserver {server.pid}")
    return 0


def alive(pid):
    """True while the process runs (an ended one that its parent has not yet
    collected does not count)."""
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state not in ("Z", "X")


def programs_of(prefix):
    """The process ids of the programs that run in prefix (Wine's services
    among them): those whose environment names it as WINEPREFIX."""
    wanted = b"WINEPREFIX=" + str(prefix).encode()
    found = []
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit() and int(entry.name) != os.getpid():
            try:
                if wanted in (entry / "environ").read_bytes().split(b"\0"):
                    found.append(int(entry.name))
            except OSError:
                pass  # ended meanwhile, or not ours to read
    return found


def end(pids):
    """SIGTERM to each, then SIGKILL to those still there a moment later (one
    of Wine's device services takes no SIGTERM)."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 2
    while any(alive(p) for p in pids) and time.monotonic() < deadline:
        time.sleep(0.05)
    for pid in pids:
        if alive(pid):
            os.kill(pid, signal.SIGKILL)


def stop(state_file):
    try:
        state = json.loads(Path(state_file).read_text())
    except FileNotFoundError:
        return 0  # nothing was started
    # Wine's services outlive the server they were started by: they are ended
    # too, each by its process id. The server comes among them (its
    # environment names the prefix as well).
    end(programs_of(state["prefix"]))
    shutil.rmtree(state["root"], ignore_errors=True)
    Path(state_file).unlink(missing_ok=True)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop"):
        print(__doc__)
        sys.exit(2)
    sys.exit(start(sys.argv[2]) if sys.argv[1] == "start" else stop(sys.argv[2]))
