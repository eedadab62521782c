"""windows.guest_dumps: the guests' memory dumps that windows.differential
lists with both vexmap programs, made here, as a user makes them: QEMU's BIOS
stopped at its boot failure, dumped by pmemsave (QEMUBIOS.BIN) and by
dump-guest-memory (QEMUBIOS.CORE, an ELF core); a DOSBox session dumped by
DUMPMEM.COM (DOSBOX.BIN, a DOS with its memory chain). Each is made where its
emulator is installed; the others are left out with a note.

Usage: guest_dumps.py OUT_DIR [--dumpmem DUMPMEM.COM]
"""
# SPDX-License-Identifier: MIT

import argparse
import shutil
import sys
import tempfile
from pathlib import Path

from vextest.dosbox import DOSBox
from vextest.qemu import Qemu


def qemu_dumps(out, work):
    if shutil.which("qemu-system-i386") is None:
        return "QEMU is not installed"
    qemu = Qemu(str(work), "tcp:127.0.0.1:0")  # ready once its BIOS has found nothing to boot
    try:
        qemu.execute("stop")
        qemu.human('pmemsave 0 0x110000 "%s"' % (out / "QEMUBIOS.BIN"))
        qemu.human("dump-guest-memory %s" % (out / "QEMUBIOS.CORE"))
    finally:
        qemu.close()
    return None


def dosbox_dump(out, work, dumpmem):
    program = shutil.which("dosbox")
    if program is None:
        return "DOSBox is not installed"
    if not dumpmem or not Path(dumpmem).is_file():
        return "DUMPMEM.COM is not built (no 16-bit compiler)"
    drive = work / "c"
    drive.mkdir()
    shutil.copy(dumpmem, drive / "DUMPMEM.COM")
    memory = DOSBox(program).run(drive, ["DUMPMEM.COM"], work)
    if not memory:
        print("FAIL: DUMPMEM.COM wrote no dump in DOSBox")
        sys.exit(1)
    (out / "DOSBOX.BIN").write_bytes(memory)
    return None


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("out")
    parser.add_argument("--dumpmem")
    options = parser.parse_args()
    out = Path(options.out)
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir(parents=True)
    for name, make in (("QEMU", lambda w: qemu_dumps(out, w)),
                       ("DOSBox", lambda w: dosbox_dump(out, w, options.dumpmem))):
        with tempfile.TemporaryDirectory(prefix="vexmap-dumps-") as work:
            missing = make(Path(work))
        print(f"{name}: " + (f"no dump ({missing})" if missing else "dumped"))
    print("made:", ", ".join(sorted(p.name for p in out.iterdir())) or "none")
    return 0


if __name__ == "__main__":
    sys.exit(main())
