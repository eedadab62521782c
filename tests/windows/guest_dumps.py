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

here = Path(__file__).resolve()
sys.path.insert(0, str(here.parents[1] / "python"))
sys.path.insert(0, str(here.parents[1] / "dos"))
sys.path.insert(0, str(here.parents[1] / "dumps"))


def qemu_dumps(out, work):
    from qemu_bios_dump import take_dumps
    qemu = shutil.which("qemu-system-i386") or shutil.which("qemu-system-x86_64")
    if qemu is None:
        return "QEMU is not installed"
    raw, core, _, _, _ = take_dumps(qemu, str(work))
    shutil.copy(raw, out / "QEMUBIOS.BIN")
    shutil.copy(core, out / "QEMUBIOS.CORE")
    return None


def dosbox_dump(out, work, dumpmem):
    import dosbox
    program = shutil.which("dosbox")
    if program is None:
        return "DOSBox is not installed"
    if not dumpmem or not Path(dumpmem).is_file():
        return "DUMPMEM.COM is not built (no 16-bit compiler)"
    drive = work / "c"
    drive.mkdir()
    shutil.copy(dumpmem, drive / "DUMPMEM.COM")
    memory = dosbox.DOSBox(program).run(drive, ["DUMPMEM.COM"], work)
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
