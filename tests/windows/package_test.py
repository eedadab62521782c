"""windows.package: vextool-VERSION-win64.zip holds the two programs, their
manuals as text and the licence, each with CR LF lines where it is text; the
manuals are plain ASCII with no word broken across lines (a path or command
copied from them must work, and any viewer shows them); a second cross build
in another directory writes the same bytes; and each packaged program lists
the simulated PC as its Linux program does.

Usage: package_test.py STATE SOURCE_DIR ZIP LINUX_VEXTOOL LINUX_VEXMAP
"""
# SPDX-License-Identifier: MIT

import os
import re
import subprocess
import tempfile
import zipfile
from pathlib import Path

from cross_build import mingw_configure
from differential import session_simulated_pc
from session import load
from vextest.script import report, run_main
from vextest.support import bounded, host_environment
from vextest.tree_build import build_tree


PROGRAMS = ("vexmap", "vextool")
# A line that ends in a letter and a hyphen: a word, or a name such as
# dump-guest-memory, broken across two lines.
BROKEN_WORD = re.compile(rb"[A-Za-z]-\r?$", re.MULTILINE)


def main(state, source, package, linux_vextool, linux_vexmap):
    session = load(state, package)
    failures = []
    top = Path(package).name[:-len(".zip")]
    with zipfile.ZipFile(package) as z:
        names = z.namelist()
        want = [f"{top}/LICENSE.txt"] + [f"{top}/{p}.{e}" for p in PROGRAMS for e in ("exe", "txt")]
        if names != want:
            failures.append(f"entries {names}, expected {want}")
        texts = {n: z.read(n) for n in names if n.endswith(".txt")}
        exes = {p: z.read(f"{top}/{p}.exe") if f"{top}/{p}.exe" in names else b"" for p in PROGRAMS}
    for name, text in texts.items():
        if text.count(b"\n") != text.count(b"\r\n") or not text:
            failures.append(f"{name}: not CR LF lines")
    for program in PROGRAMS:
        manual = texts.get(f"{top}/{program}.txt", b"")
        odd = [i for i, line in enumerate(manual.split(b"\n"), 1) if not line.isascii()]
        if odd:
            failures.append(f"{program}.txt: {len(odd)} lines not ASCII, the first line {odd[0]}")
        broken = BROKEN_WORD.findall(manual)
        if broken:
            failures.append(f"{program}.txt: {len(broken)} words broken by a hyphen at a line end")
        if not manual.startswith(program.upper().encode() + b"(1)"):
            failures.append(f"{program}.txt is not the manual page")
    with tempfile.TemporaryDirectory(prefix="vextool-package-") as tmp:
        # Built again elsewhere: the same bytes.
        build = os.path.join(tmp, "again")
        if not build_tree(mingw_configure(source, build, "-DBUILD_TESTING=OFF"), build, target="win64_zip"):
            failures.append("a second build failed (the step is named above)")
        elif Path(build, Path(package).name).read_bytes() != Path(package).read_bytes():
            failures.append("a second build wrote other bytes")
        # The packaged programs on the simulated PC.
        work = Path(tmp, "work")
        work.mkdir()
        (work / "PC.IMG").write_bytes(session_simulated_pc(linux_vextool))
        for program, linux, args in (("vextool", linux_vextool, ["mem", "con"]), ("vexmap", linux_vexmap, [])):
            (work / f"{program}.exe").write_bytes(exes[program])
            windows = session.run(work / f"{program}.exe", args, work, env={"VEXTOOL_MACHINE": "PC.IMG"},
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            native = bounded([linux, *args], 30, cwd=work, env=host_environment(work, "PC.IMG"),
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            if (windows.returncode, windows.stdout) != (native.returncode, native.stdout) or not native.stdout:
                failures.append(f"the packaged {program} ended with {windows.returncode} and listed "
                                f"{len(windows.stdout)} bytes; the Linux program {native.returncode}, "
                                f"{len(native.stdout)} bytes")
    return report(failures, f"{Path(package).name}: ")


if __name__ == "__main__":
    run_main(main, __doc__, 5)
