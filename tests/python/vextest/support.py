"""What the Python tests share: the host program run on a memory image, and
external programs run under a time-out and ended by their own process id."""
# SPDX-License-Identifier: MIT

import os
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path


class TimedOut(Exception):
    """A program that did not end in its time; it has been killed."""


def bounded(command, timeout, **options):
    """Runs command (subprocess.run's options) in a session of its own, so that
    it has no controlling terminal; when it outlives timeout seconds, its whole
    process group is killed and TimedOut is raised."""
    process = subprocess.Popen(command, start_new_session=True, **options)
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.communicate()
        raise TimedOut(f"{os.path.basename(command[0])} did not end within {timeout} s") from None
    except BaseException:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        raise
    return subprocess.CompletedProcess(command, process.returncode, out, err)


def work_directory(keep, prefix):
    """The directory a test works in: keep, emptied, when given (its files
    stay there to be looked at); else a new temporary one named after prefix."""
    if not keep:
        return Path(tempfile.mkdtemp(prefix=prefix))
    work = Path(keep).resolve()
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    return work


def host_environment(cwd, machine):
    """The environment of a host program run: the machine, and cwd as its home
    and state directories, so nothing of the user's is touched."""
    return dict(os.environ, VEXTOOL_MACHINE=str(machine), HOME=str(cwd), XDG_STATE_HOME=str(cwd))


def run_host(program, args, cwd, machine, stdout=subprocess.PIPE, stderr=subprocess.PIPE, prefix=(),
             timeout=30):
    """The host program with args (a list, or a command tail split at spaces)
    in cwd, on the memory image machine. Its home and state directories are cwd,
    so nothing of the user's is touched; no terminal, so a key wait returns at
    once. Returns the finished process (stdout as bytes unless redirected)."""
    if isinstance(args, str):
        args = args.split()
    env = host_environment(cwd, machine)
    return bounded([*prefix, str(program), *args], timeout, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                   stdout=stdout, stderr=stderr)


def host_output(program, cwd, machine, *args, timeout=30, encoding="latin-1"):
    """run_host with args: its exit code and its standard output as text in
    encoding (one that cannot decode it raises UnicodeDecodeError)."""
    run = run_host(program, list(args), cwd, machine, timeout=timeout)
    return run.returncode, run.stdout.decode(encoding)


def listing_vectors(listing):
    """{number: (segment, offset, markers)} from the host program's vector
    listing (str or bytes); markers are the words after the vector, as str
    ("NULL", "IRET")."""
    if isinstance(listing, bytes):
        listing = listing.decode("latin-1")
    table = {}
    for line in listing.split("\r\n")[2:258]:
        table[int(line[1:3], 16)] = (int(line[6:10], 16), int(line[11:15], 16), line[15:].split())
    return table


def first_difference(a, b):
    """Where sequences a and b first differ: the index of the first unequal
    item, or the shorter one's length when it begins the other."""
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def crlf(lines):
    """Text lines (bytes, or str in Latin-1) as DOS keeps them: CR LF after each."""
    return b"".join((line if isinstance(line, bytes) else line.encode("latin-1")) + b"\r\n" for line in lines)
