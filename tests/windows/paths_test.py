"""windows.paths_in_any_script: the Windows program in folders named in other
scripts (Cyrillic, CJK): it reads and writes its files there and finds its
memory image by a name in those scripts, also one deeper than the old
260-character limit, giving the bytes that the Linux program gives; a fault
names the image as it was given, in UTF-8.

Usage: paths_test.py STATE LINUX_VEXTOOL WINDOWS_VEXTOOL
"""
# SPDX-License-Identifier: MIT

import subprocess
import tempfile
from pathlib import Path

from differential import session_simulated_pc
from session import load
from vextest.sample_pc import make_sample
from vextest.script import report, run_main
from vextest.support import bounded, host_environment

FOLDERS = ["дампы памяти", "記憶體傾印", "ダンプ"]


def windows_name(path):
    """The name under which a Windows program under Wine finds a Linux path."""
    return "Z:" + str(path).replace("/", "\\")


def main(state, linux, windows):
    session = load(state, windows)
    memory, dat = make_sample()
    simulated = session_simulated_pc(linux)
    failures = []
    with tempfile.TemporaryDirectory(prefix="vextool-paths-") as tmp:
        folder = Path(tmp, *FOLDERS)
        # An image deeper than the 260 characters of the old limit (a current
        # directory that deep Wine does not take).
        deep = Path(tmp, FOLDERS[1], *(["ein-sehr-langer-ordnername-" + str(i) for i in range(8)]), FOLDERS[0])
        assert len(windows_name(deep / "ПК.IMG")) > 260
        for where in ("here", "deep"):
            for side in ("linux", "windows"):
                d = folder / where / side
                d.mkdir(parents=True)
                (d / "V.DAT").write_bytes(dat)
                (deep if where == "deep" else d).mkdir(parents=True, exist_ok=True)
                (deep if where == "deep" else d).joinpath("ПК.IMG").write_bytes(memory)
            runs = [
                (["v.dat", "x.ivt"], "X.IVT", None),
                (["mem", "x.txt"], "X.TXT", "ПК.IMG"),
                (["x.ivt", "y.dat"], "Y.DAT", None),
                (["mem", "con"], None, "НЕТ.IMG"),
            ]
            for args, output, image in runs:
                results = []
                for side in ("linux", "windows"):
                    d = folder / where / side
                    machine = (deep if where == "deep" else d) / (image or "ПК.IMG")
                    if side == "linux":
                        env = host_environment(d, machine)
                        r = bounded([linux, *args], 60, cwd=d, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                        out = r.stdout.replace(str(machine).encode(), b"IMAGE")
                    else:
                        r = session.run(windows, args, d, env={"VEXTOOL_MACHINE": windows_name(machine)},
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                        out = r.stdout.replace(windows_name(machine).encode(), b"IMAGE")
                    written = (d / output).read_bytes() if output and (d / output).exists() else None
                    results.append((r.returncode, out, written))
                if results[0] != results[1]:
                    failures.append(f"{where}: vextool {' '.join(args)}: Linux {results[0][0]} "
                                    f"{results[0][1][-120:]!r}, Windows {results[1][0]} {results[1][1][-120:]!r}"
                                    + ("" if results[0][2] == results[1][2] else f"; {output} differs"))
                elif args == ["mem", "con"] and b"FATAL ERROR: machine image IMAGE: " not in results[1][1]:
                    failures.append(f"{where}: the fault does not name the image: {results[1][1][-200:]!r}")
        # The default simulated PC is made where the system keeps the user's
        # local data, whatever that folder's name.
        local = session.local_app_data()
        r = session.run(windows, ["mem", "x.dat"], folder / "here" / "windows",
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        image = local / "vextool" / "machine.img"
        if r.returncode != 0 or not image.exists() or image.read_bytes() != simulated:
            failures.append(f"the default simulated PC in {local}: exit code {r.returncode}, "
                            f"{'made' if image.exists() else 'not made'}")
    return report(failures)


if __name__ == "__main__":
    run_main(main, __doc__, 3)
