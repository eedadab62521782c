#!/usr/bin/env bash
# Reading a big IVT file: wall time and peak memory of `vextool BIG.IVT OUT.DAT`
# next to the same for a file of 1 MB. The reader streams: its time grows in
# proportion to the size, its peak memory not at all.
#
#   bench/ivt_read.sh [path/to/vextool] [size in MB, default 100]
#
# Two kinds of file are measured: an IVT file as the writer makes it, repeated
# (section echoes, comments, interrupt lines), and one of interrupt lines only.
# Each command runs five times on the file in the page cache; the best time counts.
# SPDX-License-Identifier: MIT
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
vextool="$(realpath "${1:-$here/../build/vextool}")"
megabytes="${2:-100}"
work="$(mktemp -d /tmp/vextool-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# A PC with a few vectors set and an IRET behind one of them.
python3 - <<'PY'
image = bytearray(1 << 20)
def vector(n, segment, offset):
    image[4 * n:4 * n + 4] = offset.to_bytes(2, "little") + segment.to_bytes(2, "little")
vector(0x00, 0x0294, 0x10A8)
vector(0x01, 0x0070, 0x06F4)
vector(0x08, 0xF000, 0xFEA5)
vector(0x21, 0x0116, 0x109E)
image[0x0070 * 16 + 0x06F4] = 0xCF
open("pc.img", "wb").write(image)
PY
export VEXTOOL_MACHINE="$work/pc.img"
# Nothing of the user's: the home and state directories are the work directory too.
export HOME="$work" XDG_STATE_HOME="$work"
"$vextool" mem sample.ivt >/dev/null

# File names stay within the program's 12 characters.
python3 - "$megabytes" <<'PY'
import sys
size = int(sys.argv[1]) * 1000 * 1000
def repeat(name, unit, size):
    with open(name, "wb") as f:
        f.write(unit * (size // len(unit)))
written = open("SAMPLE.IVT", "rb").read()
lines = b"".join(b"Int%02X=%04X:%04X\r\n" % (i, 0xF000 + i, 0x1000 * (i % 16) + i) for i in range(256))
for name, unit in (("written", written), ("lines", lines)):
    repeat(name + ".ivt", unit, size)
    repeat(name + "1.ivt", unit, 1000 * 1000)
PY

# The best wall time of five runs, and the peak resident memory of one more
# (from /usr/bin/time when it is there: a child of python would also count the
# memory of the python process it was forked from).
measure() {
    local best peak
    best=$(python3 -c '
import subprocess, sys, time
best = None
for _ in range(5):
    t = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
    t = time.perf_counter() - t
    best = t if best is None or t < best else best
print("%.3f" % best)' "$@")
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f %M -o time.out "$@" >/dev/null
        peak=$(cat time.out)
    else
        peak=$(python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, "(at most)")' "$@")
    fi
    printf '%8s s %8s KiB peak' "$best" "$peak"
}

for kind in written lines; do
    file="$kind.ivt"
    echo "$file: $(stat -c %s "$file") bytes, $(wc -l <"$file") lines"
    printf '  %-36s %s\n' "vextool $file out.dat" "$(measure "$vextool" "$file" out.dat)"
    printf '  %-36s %s\n' "vextool ${kind}1.ivt out.dat (1 MB)" "$(measure "$vextool" "${kind}1.ivt" out.dat)"
done
