"""FreeDOS under QEMU as a DOS test machine: a real DOS kernel (FreeDOS with
its shell FreeCOM) on a real PC BIOS (QEMU's SeaBIOS), booted from a copy of
the FreeDOS floppy with the files of a directory and an AUTOEXEC.BAT put on it
by mtools. The guest ends QEMU itself (POWEROFF.COM, through QEMU's
isa-debug-exit port) and the floppy's files are taken off afterwards.

boot() is the whole machine; FreeDOS is the face the DOS tests' runner sees.
"""
# SPDX-License-Identifier: MIT

import dataclasses
import hashlib
import mmap
import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

from . import support
from .support import crlf

# The project's FreeDOS boot floppy (tests/dos/freedos/README.md: what is on it, whence,
# and its licence), checked before each boot so that no test runs on another.
FLOPPY = Path(__file__).resolve().parents[2] / "dos" / "freedos" / "FREEDOS.IMG"
FLOPPY_SHA256 = "2546c15c6cba5814f7a318b1ef4e24158504d73dd24ba6eb6133ffe87686a056"
BOOT_TIMEOUT = 120  # seconds for one boot and all its batch lines: a bound on a hang, not a speed test
TOOL_TIMEOUT = 30  # one mtools call
POWEROFF = "POWEROFF.COM"
POWERED_OFF = 1  # QEMU's exit code after POWEROFF.COM's write of 0 to the exit port
MEMORY_MB = 16
HOLD_MARKER = b"VEXHOLD\0"  # then n and the byte HOLD.COM waits on (hold.cpp)
CONVENTIONAL_END = 0xA0000  # where a program's memory ends, and the search for the marker
HELD_BYTES = 0x110000  # what a real-mode program reaches: the first MiB and the 64 KiB above
# The floppy's own files: never the test's, never taken off.
SYSTEM = {"KERNEL.SYS", "COMMAND.COM", "CONFIG.SYS", "AUTOEXEC.BAT", "README.TXT", ".fseventsd"}


class BootFailed(Exception):
    """A boot that did not run its batch lines to the end."""


@dataclasses.dataclass
class Boot:
    seconds: float  # from the start of QEMU to its end
    files: list  # the paths taken off into the directory, relative to it
    ram: Path  # the guest's RAM as it was at the end: byte N is physical address N
    held: dict  # HOLD.COM n: n -> the guest's RAM below HELD_BYTES while it held
    hold_times: dict  # HOLD.COM n: n -> the seconds from the start of QEMU to the hold


def tools_missing():
    """Why this machine cannot run here, or None."""
    for tool in ("qemu-system-i386", "mcopy", "mattrib", "mdel", "mdeltree"):
        if not shutil.which(tool):
            return f"{tool} is not installed (Debian: apt-get install qemu-system-x86 mtools)"
    return None


def guest_missing(floppy):
    """Why no FreeDOS guest can boot here from floppy (a tool, or the floppy
    itself, missing), or None."""
    missing = tools_missing()
    if missing is None and not (floppy and os.path.isfile(floppy)):
        missing = f"no FreeDOS floppy at {floppy}"
    return missing


def floppy_fault(floppy):
    """Why floppy is not the project's FreeDOS floppy, or None."""
    try:
        digest = hashlib.sha256(Path(floppy).read_bytes()).hexdigest()
    except OSError as error:
        return f"the FreeDOS floppy cannot be read: {error}"
    if digest != FLOPPY_SHA256:
        return f"the FreeDOS floppy {floppy} has SHA-256 {digest}, not {FLOPPY_SHA256} (see {FLOPPY.parent}/README.md)"
    return None


def mtools(image, *command):
    """An mtools command on the floppy image; its home is the image's
    directory, so that no ~/.mtoolsrc of the user's is read."""
    command = [command[0], "-i", str(image), *command[1:]]
    run = support.bounded(command, TOOL_TIMEOUT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, env=dict(os.environ, HOME=str(Path(image).parent)))
    if run.returncode != 0:
        raise BootFailed(f"{' '.join(command)}: {run.stdout.decode(errors='replace').strip()}")
    return run.stdout.decode(errors="replace")


def run_qemu(command, ram, timeout, out, on_hold=None):
    """Runs QEMU, whose guest has its RAM in the file ram, for at most timeout
    seconds (then kills it by its process group) and answers each HOLD.COM,
    after on_hold(n) where given. Returns the seconds it ran, its exit code,
    the memory held and when."""
    held, times = {}, {}
    started = time.monotonic()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                               start_new_session=True)
    memory = None
    try:
        while process.poll() is None:
            if time.monotonic() - started > timeout:
                raise BootFailed(f"FreeDOS did not power off within {timeout} s (a run hangs or waits for a key)")
            if memory is None and ram.exists() and ram.stat().st_size == MEMORY_MB << 20:
                with open(ram, "r+b") as f:
                    memory = mmap.mmap(f.fileno(), 0)
            at = memory.find(HOLD_MARKER, 0, CONVENTIONAL_END) if memory is not None else -1
            if at >= 0 and memory[at + len(HOLD_MARKER) + 1] == 0:
                held[memory[at + len(HOLD_MARKER)]] = memory[:HELD_BYTES]
                times[memory[at + len(HOLD_MARKER)]] = time.monotonic() - started
                if on_hold is not None:
                    on_hold(memory[at + len(HOLD_MARKER)])
                memory[at + len(HOLD_MARKER) + 1] = 1
            time.sleep(0.005)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        if memory is not None:
            memory.close()
    return time.monotonic() - started, process.returncode, held, times


def boot(floppy, directory, batch, work, poweroff, spare=None, timeout=BOOT_TIMEOUT, qemu_args=(), on_hold=None):
    """Boots a copy of floppy (in work) that holds the tree of directory, a file
    of mode 0444 with DOS's read-only attribute, and POWEROFF.COM (from the path
    poweroff); AUTOEXEC.BAT runs the batch lines, then POWEROFF.COM. spare, a
    floppy image, is drive B:. A batch line HOLD.COM n (HOLD.COM among the
    files) takes a copy of the guest's memory at that point (Boot.held).
    Afterwards directory holds the floppy's tree instead (a file with the
    read-only attribute made mode 0444). qemu_args are added to QEMU's command
    line, and on_hold(n) is called while HOLD.COM n waits. Returns the Boot."""
    fault = floppy_fault(floppy)
    if fault:
        raise BootFailed(fault)
    directory, work = Path(directory), Path(work)
    image = work / "A.IMG"
    shutil.copyfile(floppy, image)
    mtools(image, "mdel", "::README.TXT")
    mtools(image, "mdeltree", "::.fseventsd")
    (work / "AUTOEXEC.BAT").write_bytes(crlf(["@ECHO OFF", *batch, POWEROFF]))
    shutil.copyfile(poweroff, work / POWEROFF)
    mtools(image, "mcopy", "-o", str(work / "AUTOEXEC.BAT"), str(work / POWEROFF), "::/")
    entries = sorted(directory.iterdir())
    if entries:
        mtools(image, "mcopy", "-s", "-o", *map(str, entries), "::/")
    for path in directory.rglob("*"):
        if path.is_file() and not path.stat().st_mode & 0o222:
            mtools(image, "mattrib", "+r", "::/" + path.relative_to(directory).as_posix())

    ram = work / "RAM.BIN"
    command = ["qemu-system-i386", "-display", "none", "-monitor", "none", "-serial", "none",
               "-parallel", "none", "-m", str(MEMORY_MB), "-no-reboot",
               "-object", f"memory-backend-file,id=ram0,size={MEMORY_MB}M,mem-path={ram},share=on",
               "-machine", "pc,memory-backend=ram0",
               "-drive", f"file={image},format=raw,if=floppy,index=0", "-boot", "a",
               "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04"]
    if spare is not None:
        command += ["-drive", f"file={spare},format=raw,if=floppy,index=1"]
    command += list(qemu_args)
    log = work / "qemu.log"
    with open(log, "wb") as out:
        seconds, returncode, held, times = run_qemu(command, ram, timeout, out, on_hold)
    if returncode != POWERED_OFF:
        raise BootFailed(f"QEMU ended with {returncode}, not by POWEROFF.COM; see {log}")

    for path in directory.iterdir():
        shutil.rmtree(path) if path.is_dir() else path.unlink()
    mtools(image, "mcopy", "-s", "-n", "::/*", str(directory))
    for name in SYSTEM | {POWEROFF}:
        path = directory / name
        if path.is_dir():
            shutil.rmtree(path)
        elif path.exists():
            path.unlink()
    for line in mtools(image, "mattrib", "-/", "::/").splitlines():
        attributes, _, name = line.partition("::/")
        path = directory / name
        if "R" in attributes and path.is_file():
            path.chmod(0o444)
    files = sorted(p.relative_to(directory).as_posix() for p in directory.rglob("*"))
    return Boot(seconds, files, ram, held, times)


class FreeDOS:
    """The machine as the DOS tests see it: the session directory is drive A:,
    the nearly full floppy drive B:."""

    name = "FreeDOS"
    home = "A"
    spare = "B"
    keeps_control_characters = True
    keeps_a_full_disk_full = True
    snapshot = "HOLD.COM 1"  # the guest's RAM, copied while HOLD.COM holds

    def __init__(self, floppy, poweroff):
        self.floppy = floppy
        self.poweroff = poweroff

    def run(self, directory, batch, work, spare=None, run_as=()):
        """Boots with directory as A: and spare as B:; returns the guest's RAM
        as it was when HOLD.COM 1 held (b"" if it did not)."""
        del run_as  # the guest's files are its own: DOS's read-only attribute binds it
        done = boot(self.floppy, directory, batch, work, self.poweroff, spare)
        print(f"FreeDOS: {work.name}: {done.seconds:.1f} s from power on to off")
        return done.held.get(1, b"")
