"""DOSBox as a DOS test machine: headless, the session directory mounted as
drive C:, the nearly full floppy as D:, the batch lines run as RUN.BAT.

DOSBox's DOS is an emulation of its own, and where it departs from a real DOS
(FreeDOS under QEMU, freedos.py) the tests keep to the real one. What departs,
found by running the same cases on both:
- A read-only file: DOSBox has no read-only attribute of its own; it refuses
  to create over a file only when the host's permission bits forbid it, so it
  runs as a user whom they bind (as root it would write any file). FreeDOS
  refuses by DOS's read-only attribute. Both refuse with the same message.
- Vectors: DOSBox's own handlers are callback stubs in F000 (an instruction
  DOSBox traps, then IRET); on FreeDOS the vectors point into the kernel and
  the BIOS. Nothing the program writes depends on that beyond the IRET test,
  which both compare with the host on their own memory.
"""

import os
import subprocess

import support

DOSBOX_TIMEOUT = 60  # seconds for one DOSBox start (a few are needed); a hang fails the group


class MachineFailed(Exception):
    """A DOSBox start that did not end by itself."""


def crlf(lines):
    return b"".join(line.encode() + b"\r\n" for line in lines)


class DOSBox:
    name = "DOSBox"
    home = "C"
    spare = "D"

    snapshot = "DUMPMEM.COM"  # the batch line that takes the memory the host replays on

    def __init__(self, dosbox):
        self.dosbox = dosbox

    def memory(self, directory):
        """What DUMPMEM.COM wrote, or b""."""
        dump = directory / "MEMDUMP.BIN"
        return dump.read_bytes() if dump.is_file() else b""

    def run(self, directory, batch, work, spare=None, run_as=()):
        """Runs the batch lines in directory (C:) with spare (a floppy image) as
        D:, as the user that run_as (a command prefix) makes DOSBox run as."""
        (directory / "RUN.BAT").write_bytes(crlf(["@ECHO OFF", *batch, "exit"]))
        mounts = [f'imgmount {self.spare} "{spare}" -t floppy'] if spare else []
        conf = work / "dosbox.conf"
        conf.write_text("\n".join([
            "[sdl]", "output=surface", "[mixer]", "nosound=true", "[cpu]", "cycles=max",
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
