"""Writes the zip of the Windows programs, vextool-VERSION-win64.zip:

    vextool-VERSION-win64/LICENSE.txt   the licence (CR LF)
    vextool-VERSION-win64/vexmap.exe    the programs (linked stripped, without a time stamp)
    vextool-VERSION-win64/vexmap.txt    and their manual pages as text (ASCII, CR LF)
    vextool-VERSION-win64/vextool.exe
    vextool-VERSION-win64/vextool.txt

The files are laid out in a directory beside OUT and zipped by the one
reproducible zip writer (reproducible_zip.py): dated at the release, nothing
of the machine that wrote them, so that the same sources give the same bytes.

Usage: win64_zip.py OUT VERSION RELEASE_DATE GROFF LICENSE PROGRAM.EXE MANUAL_PAGE [PROGRAM.EXE MANUAL_PAGE...]
"""
# SPDX-License-Identifier: MIT

import os
import shutil
import subprocess
import sys
from pathlib import Path

from reproducible_zip import write_zip

FORMAT_TIMEOUT = 120  # a guard against a hung groff, not a measure of speed


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


# Read before the page: no break inside a word, neither by hyphenation nor at
# a hyphen the word has (dump-guest-memory, %LOCALAPPDATA% copied from the
# text must work as typed), and ASCII words for the one character beyond
# ASCII the pages use.
PRELUDE = b""".cflags 0 -\\[hy]\\[em]
.char \\['e] e with an acute accent
"""


def manual_text(groff, page):
    """The page as a terminal shows it, in plain ASCII (any viewer shows it),
    without the overstrikes and escape sequences for bold and underlined
    words, and with no word broken across lines. A character that ASCII has
    no rendering for stops the build rather than go missing from the text."""
    run = subprocess.run([groff, "-man", "-Tascii", "-P-cbou", "-rHY=0", "-", page], input=PRELUDE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=FORMAT_TIMEOUT, check=True)
    missing = [line for line in run.stderr.decode(errors="replace").splitlines() if "special character" in line]
    if not run.stdout or missing:
        sys.exit(f"win64_zip.py: {page} could not be formatted as ASCII: {' '.join(missing)}")
    return crlf(run.stdout)


def main(out, version, release_date, groff, licence, *programs):
    if not programs or len(programs) % 2 != 0:
        print(__doc__)
        return 2
    top = f"vextool-{version}-win64"
    stage = Path(out + ".stage")
    shutil.rmtree(stage, ignore_errors=True)
    (stage / top).mkdir(parents=True)
    entries = [("LICENSE.txt", crlf(Path(licence).read_bytes()), 0o644)]
    for exe, page in zip(programs[0::2], programs[1::2]):
        entries.append((Path(exe).name, Path(exe).read_bytes(), 0o755))
        entries.append((Path(exe).stem + ".txt", manual_text(groff, page), 0o644))
    for name, data, mode in entries:
        path = stage / top / name
        path.write_bytes(data)
        os.chmod(path, mode)
    write_zip(out, str(stage), release_date)
    shutil.rmtree(stage)
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 8:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
