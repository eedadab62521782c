"""Python's csv module reads the CSV export: six columns, 257 rows, the header
names with their apostrophes, and TRUE/FALSE as written."""
# SPDX-License-Identifier: MIT

import csv
import sys
import tempfile

from vextest.sample_pc import export, make_sample, vectors

HEADER = ["'Interrupt'", "'Ptr'", "'Segment'", "'Offset'", "'NullPtr'", "'Ptr2IRET'"]


def main(vextool):
    memory, dat = make_sample()
    with tempfile.TemporaryDirectory(prefix="vextool-csv-") as work:
        path = export(vextool, work, memory, dat, "sample.csv")
        with open(path, newline="", encoding="ascii") as f:
            rows = list(csv.reader(f))
        with open(path, newline="", encoding="ascii") as f:
            records = list(csv.DictReader(f))

    failures = []
    if len(rows) != 257:
        failures.append(f"{len(rows)} rows, not 257")
    if rows[:1] != [HEADER]:
        failures.append(f"header row {rows[:1]}")
    for n, row in enumerate(rows):
        if len(row) != 6:
            failures.append(f"row {n + 1} has {len(row)} columns: {row}")

    truth = {True: "TRUE", False: "FALSE"}
    for i, (segment, offset, null, iret) in enumerate(vectors(dat, memory)):
        want = [f"{i:02X}", f"{segment:04X}:{offset:04X}", f"{segment:04X}", f"{offset:04X}",
                truth[null], truth[iret]]
        if i + 1 < len(rows) and rows[i + 1] != want:
            failures.append(f"row of {i:02X}: {rows[i + 1]}, expected {want}")
        # A spreadsheet-style reader keys the fields by the quoted names.
        if i < len(records) and [records[i].get(name) for name in HEADER] != want:
            failures.append(f"record of {i:02X}: {records[i]}")

    # Null vectors all point at the IRET at 0000:0000; others may or may not.
    kinds = {tuple(v[2:]) for v in vectors(dat, memory)}
    if kinds != {(True, True), (False, True), (False, False)}:
        failures.append(f"the sample lacks a kind of vector: {sorted(kinds)}")
    for f in failures[:20]:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
