#!/usr/bin/env python3
"""The FreeDOS package: made by packaging/freedos_package.cmake, unpacked and
checked as FreeDOS's package tools read it (the layout, the LSM fields, the
files), and, where the DOS test helpers are built and QEMU is at hand,
BIN\\VEXTOOL.COM run from the unpacked tree on FreeDOS in QEMU (on the
project's FreeDOS floppy, tests/dos/freedos).

Usage: test_freedos_package.py CMAKE SOURCE_DIR VEXTOOL.COM VEXMAP.COM VEXTOOL.TXT LICENSE.TXT VERSION RELEASE_DATE
                              [FREEDOS.IMG POWEROFF.COM]
"""
# SPDX-License-Identifier: MIT
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

from spdx import tracked_files  # beside this file

# The FreeDOS floppy of the tests: GPL test data, in no package.
NOT_PACKAGED = {"tests/dos/freedos/FREEDOS.IMG"}

# The fields of an LSM file that FreeDOS's package tools know; the required ones.
LSM_FIELDS = {"Title", "Version", "Entered-date", "Description", "Summary", "Keywords", "Author",
              "Maintained-by", "Primary-site", "Alternate-site", "Original-site", "Platforms",
              "Copying-policy", "Wiki-site", "Mirror-site"}
# The fields FreeDOS's package tools show; the sites are left out, as the
# project has no web site.
LSM_REQUIRED = {"Title", "Version", "Entered-date", "Description", "Summary", "Keywords", "Author",
                "Maintained-by", "Platforms", "Copying-policy"}
FILES = ["APPINFO/VEXTOOL.LSM", "BIN/VEXTOOL.COM", "BIN/VEXMAP.COM", "DOC/VEXTOOL/VEXTOOL.TXT", "DOC/VEXTOOL/LICENSE.TXT",
         "SOURCE/VEXTOOL/SOURCES.ZIP"]


def fail(message):
    print("FAILED: " + message)
    sys.exit(1)


def dos_text(name, data):
    """Plain ASCII in CR LF lines."""
    if re.search(rb"[^\r\n -~]", data):
        fail(name + ": not plain ASCII")
    if not data.endswith(b"\r\n") or re.search(rb"(?<!\r)\n|\r(?!\n)", data):
        fail(name + ": a line without CR LF")


def check_lsm(data, version, release_date):
    dos_text("APPINFO/VEXTOOL.LSM", data)
    lines = data.decode("ascii").split("\r\n")[:-1]
    if lines[0] != "Begin3" or lines[-1] != "End":
        fail("VEXTOOL.LSM does not begin with Begin3 and end with End: %r" % lines)
    fields = {}
    for line in lines[1:-1]:
        name, colon, value = line.partition(":")
        if not colon or name not in LSM_FIELDS:
            fail("VEXTOOL.LSM: not a known field: %r" % line)
        if name in fields:
            fail("VEXTOOL.LSM: %s twice" % name)
        fields[name] = value.strip()
    missing = LSM_REQUIRED - fields.keys()
    if missing:
        fail("VEXTOOL.LSM lacks " + ", ".join(sorted(missing)))
    expected = {"Title": "VEXTOOL", "Version": version, "Entered-date": release_date}
    for name, value in expected.items():
        if fields[name] != value:
            fail("VEXTOOL.LSM: %s is %r, not %r" % (name, fields[name], value))
    if not re.fullmatch(r"\d{4}-\d{2}-\d{2}", fields["Entered-date"]):
        fail("VEXTOOL.LSM: Entered-date is not YYYY-MM-DD")
    if not 0 < len(fields["Description"]) <= 80:
        fail("VEXTOOL.LSM: the Description must be one line of at most 80 characters")
    if "DOS" not in fields["Platforms"] or "MIT" not in fields["Copying-policy"]:
        fail("VEXTOOL.LSM: Platforms %r, Copying-policy %r" % (fields["Platforms"], fields["Copying-policy"]))
    for name in LSM_REQUIRED:
        if not fields[name]:
            fail("VEXTOOL.LSM: %s is empty" % name)


def run_on_freedos(floppy, poweroff, tree, work):
    """Runs BIN\\VEXTOOL.COM of the unpacked tree on FreeDOS (the DOS tests'
    machine, vextest/freedos.py): the manual's one-vector patch, then a
    listing. Returns the files the run left on the floppy, by name."""
    from vextest import freedos  # the test package, on the path that CMake gives the tests
    missing = freedos.tools_missing()
    if missing:
        print("SKIPPED on FreeDOS: " + missing)
        return None
    files = os.path.join(work, "files")
    os.makedirs(files)
    for name in ("APPINFO", "BIN", "DOC"):
        shutil.copytree(os.path.join(tree, name), os.path.join(files, name))
    # (A redirection on an IF line makes its file even when the condition is false.)
    batch = ["ECHO Int60=1234:5678> P.IVT", "BIN\\VEXTOOL p.ivt mem > PATCH.TXT", "IF ERRORLEVEL 1 GOTO FAILED",
             "BIN\\VEXTOOL mem table.txt > RUN.TXT", "IF ERRORLEVEL 1 GOTO FAILED", "ECHO 0> RC.TXT",
             "GOTO END", ":FAILED", "ECHO 1> RC.TXT", ":END"]
    boot = freedos.boot(floppy, files, batch, work, poweroff)
    print("FreeDOS: %.1f s from power on to off" % boot.seconds)
    found = {}
    for name in ("TABLE.TXT", "RUN.TXT", "PATCH.TXT", "RC.TXT"):
        path = os.path.join(files, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                found[name] = f.read()
    return found


def main():
    cmake, source_dir, com, vexmap, manual, license_txt, version, release_date = sys.argv[1:9]
    floppy, poweroff = (sys.argv[9:11] + [None, None])[:2]
    work = tempfile.mkdtemp(prefix="vextool-freedos-")
    os.environ["HOME"] = work  # mtools reads ~/.mtoolsrc: not the user's
    try:
        package = os.path.join(work, "vextool-%s-freedos.zip" % version)
        subprocess.run([cmake, "-DSOURCE_DIR=" + source_dir, "-DCOM=" + com, "-DVEXMAP=" + vexmap,
                        "-DMANUAL=" + manual,
                        "-DLICENSE_TXT=" + license_txt, "-DVERSION=" + version,
                        "-DRELEASE_DATE=" + release_date, "-DOUT=" + package, "-DPYTHON=" + sys.executable,
                        "-P", os.path.join(source_dir, "packaging", "freedos_package.cmake")],
                       check=True, timeout=120)

        tree = os.path.join(work, "tree")
        with zipfile.ZipFile(package) as z:
            names = sorted(n for n in z.namelist() if not n.endswith("/"))
            if names != sorted(FILES):
                fail("the package holds %s, not %s" % (names, sorted(FILES)))
            z.extractall(tree)

        def read(name):
            with open(os.path.join(tree, name), "rb") as f:
                return f.read()

        check_lsm(read("APPINFO/VEXTOOL.LSM"), version, release_date)
        for name, original in (("BIN/VEXTOOL.COM", com), ("BIN/VEXMAP.COM", vexmap), ("DOC/VEXTOOL/VEXTOOL.TXT", manual),
                               ("DOC/VEXTOOL/LICENSE.TXT", license_txt)):
            with open(original, "rb") as f:
                if read(name) != f.read():
                    fail(name + " is not " + original)
        for name in ("DOC/VEXTOOL/VEXTOOL.TXT", "DOC/VEXTOOL/LICENSE.TXT"):
            dos_text(name, read(name))

        with zipfile.ZipFile(os.path.join(tree, "SOURCE/VEXTOOL/SOURCES.ZIP")) as z:
            sources = set(z.namelist())
        if any(n.startswith("build") for n in sources):
            fail("SOURCES.ZIP holds a build directory")
        if NOT_PACKAGED & sources:
            fail("SOURCES.ZIP holds " + ", ".join(sorted(NOT_PACKAGED & sources)) + ", which goes into no package")
        tracked = tracked_files(source_dir)
        needed = set(tracked) - NOT_PACKAGED if tracked is not None else {"CMakeLists.txt", "LICENSE", "app/program.cpp"}
        if needed - sources:
            fail("SOURCES.ZIP lacks " + ", ".join(sorted(needed - sources)[:10]))
        print("the package: %d bytes, %d source files" % (os.path.getsize(package), len(sources)))

        if floppy is None or poweroff is None:
            print("SKIPPED on FreeDOS: no POWEROFF.COM (the DOS test helpers are not built)")
            print("PASSED: the FreeDOS package (not run on FreeDOS)")
            return 0
        files = run_on_freedos(floppy, poweroff, tree, os.path.join(work, "floppy"))
        if files is None:
            print("PASSED: the FreeDOS package (not run on FreeDOS)")
            return 0
        if files.get("RC.TXT") != b"0\r\n":
            fail("BIN\\VEXTOOL ended with ERRORLEVEL 1 or more; it showed:\n%r\n%r"
                 % (files.get("PATCH.TXT"), files.get("RUN.TXT")))
        if not re.search(rb"\r\nPATCHing current Interrupt \$60 from [0-9A-F]{4}:[0-9A-F]{4} to 1234:5678\r\n",
                         files["PATCH.TXT"]):
            fail("the patch of INT 60h showed: %r" % files["PATCH.TXT"])
        shown = files.get("RUN.TXT", b"")
        if b"Conversion Type: MEM2TXT\r\n" not in shown:
            fail("BIN\\VEXTOOL showed: %r" % shown)
        lines = files.get("TABLE.TXT", b"").split(b"\r\n")
        if len(lines) != 259 or lines[0] != b"INT    VECTOR    POINTS TO" or lines[-1] != b"":
            fail("TABLE.TXT is not a listing of 258 lines: %r" % lines[:3])
        dos_vector = lines[2 + 0x21]
        if not re.fullmatch(rb"\$21   [0-9A-F]{4}:[0-9A-F]{4}", dos_vector) or dos_vector[6:10] == b"0000":
            fail("INT 21h of FreeDOS listed as %r" % dos_vector)
        if lines[2 + 0x60] != b"$60   1234:5678":
            fail("INT 60h after the patch: %r" % lines[2 + 0x60])
        print("on FreeDOS: %s, and after the patch %s" % (dos_vector.decode(), lines[2 + 0x60].decode()))
        print("PASSED: the FreeDOS package, and BIN\\VEXTOOL.COM from it on FreeDOS (a patch and a listing)")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
