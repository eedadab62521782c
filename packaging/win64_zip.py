"""Writes the zip of the Windows program, vextool-VERSION-win64.zip:

    vextool-VERSION-win64/LICENSE.txt   the licence (CR LF)
    vextool-VERSION-win64/vextool.exe   the program (linked stripped, without a time stamp)
    vextool-VERSION-win64/vextool.txt   the manual page as text (UTF-8, CR LF)

Every entry is dated at the release and carries nothing of the machine that
wrote it (no owner, no access or change times), so that the same sources give
the same bytes.

Usage: win64_zip.py EXE MANUAL_PAGE LICENSE GROFF VERSION RELEASE_DATE OUT
"""
# SPDX-License-Identifier: MIT

import subprocess
import sys
import zipfile
from pathlib import Path

FORMAT_TIMEOUT = 120  # a guard against a hung groff, not a measure of speed


def crlf(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def main(exe, manual_page, licence, groff, version, release_date, out):
    # The page as a terminal shows it, without the overstrikes and escape
    # sequences for bold and underlined words.
    manual = subprocess.run([groff, "-man", "-Tutf8", "-P-cbou", manual_page], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, timeout=FORMAT_TIMEOUT, check=True).stdout
    if not manual:
        sys.exit(f"win64_zip.py: {manual_page} could not be formatted")
    top = f"vextool-{version}-win64"
    year, month, day = (int(x) for x in release_date.split("-"))
    entries = [("LICENSE.txt", crlf(Path(licence).read_bytes()), 0o644),
               ("vextool.exe", Path(exe).read_bytes(), 0o755),
               ("vextool.txt", crlf(manual), 0o644)]
    partial = Path(out + ".part")
    with zipfile.ZipFile(partial, "w") as z:
        for name, data, mode in entries:
            info = zipfile.ZipInfo(f"{top}/{name}", date_time=(year, month, day, 12, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, for the mode below
            info.external_attr = (0o100000 | mode) << 16
            z.writestr(info, data, compresslevel=9)
    partial.replace(out)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 8:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
