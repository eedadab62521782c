"""DOSBox as a DOS test machine: headless, the session directory mounted as
drive C:, the nearly full floppy as D:, the batch lines run as RUN.BAT.

DOSBox's DOS is an emulation of its own, and where it departs from a real DOS
(FreeDOS under QEMU, freedos.py) the tests keep to the real one. What departs,
found by running the same cases on both:
- Control characters in a batch file's command line: DOSBox drops them, so
  "SYN.DAT<01h>CTRL.TXT" reaches the program as one word (the usage screen);
  FreeDOS passes them on, and the program splits the arguments at them as at
  blanks. The case (CTRL) is left out here (keeps_control_characters).
- A disk with no free cluster: DOSBox still takes 1024 bytes of a file
  written there (it reports the write cut short, so the program's report and
  exit code are those of FreeDOS); FreeDOS creates the file and stores
  nothing. The session on such a disk is left out here
  (keeps_a_full_disk_full). With one free cluster both take exactly 512 bytes.
- A read-only file: DOSBox has no read-only attribute of its own; it refuses
  to create over a file only when the host's permission bits forbid it, so it
  runs as a user whom they bind (as root it would write any file). FreeDOS
  refuses by DOS's read-only attribute. Both refuse with the same message.
- Vectors: DOSBox's own handlers are callback stubs in F000 (an instruction
  DOSBox traps, then IRET); on FreeDOS they point into the kernel, its HMA
  stubs and the BIOS. Nothing the program writes depends on that beyond the
  IRET test, which both compare with the host on their own memory; patching
  INT 21h with another segment:offset of the same handler works on both.
- The memory the host replays on: DOSBox has no RAM file, so DUMPMEM.COM
  writes what a real-mode program reads; on FreeDOS the RAM file is read
  while HOLD.COM holds (there the video memory, A0000h-BFFFFh, reads as the
  zeros below it, where the guest reads the video card: a vector pointing
  there is no IRET on either side unless the screen shows character CFh).
None of these is a fault of the program: on FreeDOS every case agrees with
the host program.
"""
# SPDX-License-Identifier: MIT

import os
import shutil
import subprocess

from . import support
from .support import crlf

DOSBOX_TIMEOUT = 60  # seconds for one DOSBox start (a few are needed); a hang fails the group


def missing(program):
    """Why DOSBox (program, as given on a test's command line) cannot run
    here, or None."""
    return None if program and shutil.which(program) else "DOSBox is not installed"


class MachineFailed(Exception):
    """A DOSBox start that did not end by itself."""


class DOSBox:
    """The machine as the DOS tests see it (the attributes dos_test.py reads of
    a machine): its name, the drives of the session directory and of the nearly
    full floppy, the departures above, and the batch line that takes the memory."""

    name = "DOSBox"
    home = "C"
    spare = "D"
    keeps_control_characters = False
    keeps_a_full_disk_full = False
    snapshot = "DUMPMEM.COM"

    def __init__(self, dosbox, cycles="max", dos=None):
        self.dosbox = dosbox
        self.cycles = cycles  # DOSBox's [cpu] cycles: "max" for the tests, "fixed N" to measure
        self.dos = dos or {}  # settings of DOSBox's [dos] section, e.g. {"umb": "false"}

    def run(self, directory, batch, work, spare=None, run_as=()):
        """Runs the batch lines in directory (C:) with spare (a floppy image) as
        D:, as the user that run_as (a command prefix) makes DOSBox run as.
        Returns the memory DUMPMEM.COM wrote (b"" if none)."""
        (directory / "RUN.BAT").write_bytes(crlf(["@ECHO OFF", *batch, "exit"]))
        mounts = [f'imgmount {self.spare} "{spare}" -t floppy'] if spare else []
        conf = work / "dosbox.conf"
        conf.write_text("\n".join([
            "[sdl]", "output=surface", "[mixer]", "nosound=true", "[cpu]", f"cycles={self.cycles}",
            "[dos]", *(f"{key}={value}" for key, value in self.dos.items()),
            "[autoexec]", f'mount c "{directory}"', *mounts, "c:", "RUN.BAT", ""]))
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   HOME=str(work))  # DOSBox keeps its own settings file there
        log = work / "dosbox.log"
        with open(log, "wb") as out:
            try:
                support.bounded([*run_as, self.dosbox, "-conf", str(conf)], DOSBOX_TIMEOUT, env=env,
                                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
            except support.TimedOut:
                raise MachineFailed(f"DOSBox did not end within {DOSBOX_TIMEOUT} s (a run hangs or waits for a "
                                    f"key); see {log} and {directory / 'O'}") from None
        dump = directory / "MEMDUMP.BIN"
        return dump.read_bytes() if dump.is_file() else b""
