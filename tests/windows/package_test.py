"""windows.package: vextool-VERSION-win64.zip holds the program, its manual as
text and the licence, each with CR LF lines where it is text; a second cross
build in another directory writes the same bytes; and the packaged program
lists the simulated PC as the Linux program does.

Usage: package_test.py STATE SOURCE_DIR ZIP LINUX_VEXTOOL
"""
# SPDX-License-Identifier: MIT

import os
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

from cross_build import STEP_TIMEOUT
from differential import session_simulated_pc
from session import load
from vextest.support import bounded, host_environment


def main(state, source, package, linux):
    session = load(state, package)
    failures = []
    top = Path(package).name[:-len(".zip")]
    with zipfile.ZipFile(package) as z:
        names = z.namelist()
        want = [f"{top}/LICENSE.txt", f"{top}/vextool.exe", f"{top}/vextool.txt"]
        if names != want:
            failures.append(f"entries {names}, expected {want}")
        texts = {n: z.read(n) for n in names if n.endswith(".txt")}
        exe = z.read(f"{top}/vextool.exe") if f"{top}/vextool.exe" in names else b""
    for name, text in texts.items():
        if text.count(b"\n") != text.count(b"\r\n") or not text:
            failures.append(f"{name}: not CR LF lines")
    if not texts.get(f"{top}/vextool.txt", b"").startswith(b"VEXTOOL(1)"):
        failures.append("vextool.txt is not the manual page")
    with tempfile.TemporaryDirectory(prefix="vextool-package-") as tmp:
        # Built again elsewhere: the same bytes.
        build = os.path.join(tmp, "again")
        for step in (["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
                      "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, "cmake", "mingw64.cmake")],
                     ["cmake", "--build", build, "--target", "win64_zip", "-j", str(os.cpu_count() or 2)]):
            run = bounded(step, STEP_TIMEOUT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if run.returncode != 0:
                print(run.stdout.decode("utf-8", "replace"))
                failures.append(f"{' '.join(step)} ended with {run.returncode}")
                break
        else:
            again = Path(build, Path(package).name).read_bytes()
            if again != Path(package).read_bytes():
                failures.append("a second build wrote other bytes")
        # The packaged program on the simulated PC.
        work = Path(tmp, "work")
        work.mkdir()
        (work / "vextool.exe").write_bytes(exe)
        (work / "PC.IMG").write_bytes(session_simulated_pc(linux))
        windows = session.run(work / "vextool.exe", ["mem", "con"], work, env={"VEXTOOL_MACHINE": "PC.IMG"},
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        native = bounded([linux, "mem", "con"], 30, cwd=work, env=host_environment(work, work / "PC.IMG"),
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if (windows.returncode, windows.stdout) != (native.returncode, native.stdout):
            failures.append(f"the packaged program ended with {windows.returncode} and listed "
                            f"{len(windows.stdout)} bytes; the Linux program {native.returncode}, "
                            f"{len(native.stdout)} bytes")
    for f in failures:
        print("FAIL:", f)
    print(f"{Path(package).name}: {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
