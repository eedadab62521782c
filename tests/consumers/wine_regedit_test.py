"""Wine's regedit imports the REG export into a throwaway prefix, and every value
is read back and compared: through `reg query` while the prefix runs, and from
the hive file (userdef.reg, where HKEY_USERS\\.Default lives) once it is saved.

regedit's exit code says nothing (a file it cannot parse imports nothing and
still ends with 0), so only the values read back count. Skipped (exit code 77)
only where Wine is not installed or cannot start a prefix here.
"""
# SPDX-License-Identifier: MIT

import os
import re
import subprocess
import sys
import tempfile

from vextest.sample_pc import export, make_sample, vectors
from vextest.script import skip
from vextest.support import first_difference
from vextest.wine import wine_environment, wine_missing
STEP_TIMEOUT = 300  # a guard against a hung Wine, not a measure of speed
ZANDREL = "Software\\Zandrel\\InterruptVectorTable"
VEXTOOL = "Software\\Vextool"


def expected_keys(dat, memory):
    """Key (below HKEY_USERS\\.Default) -> {value name: (type, data)}; "" is the default value."""
    keys = {
        VEXTOOL: {},
        VEXTOOL + "\\InterruptVectorTable": {"@": ("binary", dat)},
        "Software\\Zandrel": {},
        ZANDREL: {},
    }
    for i, (segment, offset, null, iret) in enumerate(vectors(dat, memory)):
        keys[f"{ZANDREL}\\Int{i:02X}"] = {
            "": ("sz", f"{segment:04X}:{offset:04X}"),
            "DefaultValueHex": ("binary", dat[4 * i:4 * i + 4]),
            "PatchedValueHex": ("binary", bytes(4)),
            "DefaultNullPointer": ("dword", int(null)),
            "DefaultPointsToIRET": ("dword", int(iret)),
            "InterruptEnabled": ("dword", int(not null and not iret)),
            "UsePatchedValue": ("dword", 0),
        }
    return keys


def ours(key):
    return any(key == root or key.startswith(root + "\\") for root in (VEXTOOL, "Software\\Zandrel"))


def parse_query(text):
    """The output of `reg query HKU\\.Default\\Software /s`, our keys only."""
    keys, key = {}, None
    for line in text.splitlines():
        if line.startswith("HKEY_USERS\\.Default\\"):
            key = line[len("HKEY_USERS\\.Default\\"):]
            keys[key] = {}
        elif line.strip() and key is not None:
            m = re.fullmatch(r" {4}(.*?) {4}(REG_[A-Z_]+) {4}?(.*)", line)
            if not m:
                raise SystemExit(f"FAIL: reg query line not understood: {line!r}")
            name, kind, data = m.groups()
            name = "" if name == "(Default)" else name
            if kind == "REG_SZ":
                keys[key][name] = ("sz", data)
            elif kind == "REG_BINARY":
                keys[key][name] = ("binary", bytes.fromhex(data))
            elif kind == "REG_DWORD":
                keys[key][name] = ("dword", int(data, 16))
            else:
                keys[key][name] = (kind, data)
    return {k: v for k, v in keys.items() if ours(k)}


def unescape(s):
    return re.sub(r"\\(.)", r"\1", s)


def parse_hive(path):
    """A Wine hive file: its header line and our keys with their values.

    The hive keeps only keys that hold values (or have no subkeys), with
    names escaped, hex data in lower case and long hex lines continued.
    """
    with open(path, encoding="latin-1") as f:
        lines = f.read().splitlines()
    keys, key, pending = {}, None, ""
    for line in lines[2:]:
        if pending:
            line, pending = pending + line.strip(), ""
        if line.endswith("\\") and "=hex" in line:
            pending = line[:-1]
            continue
        if line.startswith("["):
            key = unescape(line[1:line.rindex("]")])
            keys[key] = {}
            continue
        m = re.fullmatch(r'(@|"(?:[^"\\]|\\.)*")=(.*)', line)
        if not m or key is None:
            continue
        name = "" if m.group(1) == "@" else unescape(m.group(1)[1:-1])
        data = m.group(2)
        if data.startswith('"'):
            keys[key][name] = ("sz", unescape(data[1:-1]))
        elif data.startswith("hex:"):
            keys[key][name] = ("binary", bytes.fromhex(data[4:].replace(",", "")))
        elif data.startswith("dword:"):
            keys[key][name] = ("dword", int(data[6:], 16))
        else:
            keys[key][name] = ("other", data)
    return lines[:2], {k: v for k, v in keys.items() if ours(k)}


def show(value):
    """A value for a message: long byte strings cut short."""
    if value is None:
        return "nothing"
    kind, data = value
    if kind == "binary":
        text = data[:16].hex(",").upper()
        return f"hex:{text}" + (f",... ({len(data)} bytes)" if len(data) > 16 else "")
    return f"{kind}:{data!r}"


def where_different(a, b):
    if a is None or b is None or a[0] != "binary" or b[0] != "binary":
        return ""
    return f" (first difference at byte {first_difference(a[1], b[1])})"


def compare(source, got, want, failures):
    for key in sorted(set(got) | set(want)):
        if key not in got:
            failures.append(f"{source}: key {key} missing")
        elif key not in want:
            failures.append(f"{source}: unexpected key {key}")
        elif got[key] != want[key]:
            for name in sorted(set(got[key]) | set(want[key])):
                g, w = got[key].get(name), want[key].get(name)
                if g != w:
                    failures.append(f"{source}: {key} value {name or '(Default)'!r}: "
                                    f"{show(g)}, expected {show(w)}{where_different(g, w)}")


def main(vextool):
    if wine_missing():
        skip("Wine is not installed (apt-get install -y --no-install-recommends wine wine64)")

    memory, dat = make_sample()
    with tempfile.TemporaryDirectory(prefix="vextool-wine-") as tmp:
        prefix = os.path.join(tmp, "prefix")
        work = os.path.join(tmp, "work")
        os.mkdir(prefix)
        os.mkdir(work)
        # The home directory is the throwaway one too.
        env = wine_environment(prefix, tmp)

        def wine(*args):
            return subprocess.run(list(args), env=env, cwd=work, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=STEP_TIMEOUT)

        try:
            boot = wine("wineboot", "-i")
            # The first boot leaves processes behind that are still setting the
            # prefix up; a program started meanwhile may fail to start at all.
            wine("wineserver", "-w")
            if boot.returncode != 0 or not os.path.exists(os.path.join(prefix, "userdef.reg")):
                skip(f"Wine cannot start a prefix here (wineboot -i: {boot.returncode}):\n"
                     + boot.stdout.decode("latin-1"))

            reg = export(vextool, work, memory, dat, "sample.reg")
            imported = wine("wine", "regedit", "/S", "Z:" + reg.replace("/", "\\"))
            query = wine("wine", "reg", "query", "HKU\\.Default\\Software", "/s")
            wine("wineserver", "-w")  # the server saves the hives as it ends
            header, hive = parse_hive(os.path.join(prefix, "userdef.reg"))
        finally:
            wine("wineserver", "-k")

    want = expected_keys(dat, memory)
    failures = []
    if query.returncode != 0:
        failures.append(f"reg query ended with {query.returncode}")
    got = parse_query(query.stdout.decode("latin-1"))
    compare("reg query", got, want, failures)
    ints = [k for k in got if k.startswith(ZANDREL + "\\")]
    if len(ints) != 256:
        failures.append(f"reg query: {len(ints)} Int keys, not 256")

    if header[1:] != [";; All keys relative to REGISTRY\\\\User\\\\.Default"]:
        failures.append(f"userdef.reg is not the hive of HKEY_USERS\\.Default: {header}")
    # Keys without values of their own are implied by their subkeys there.
    compare("userdef.reg", hive, {k: v for k, v in want.items() if v}, failures)

    for f in failures[:30]:
        print("FAIL:", f)
    if failures:
        print(f"{len(failures)} differences; regedit said ({imported.returncode}):",
              imported.stdout.decode("latin-1"))
        return 1
    print(f"imported and read back: {len(want)} keys, {sum(map(len, want.values()))} values")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
