"""What the test scripts share around their own work: the command line held
against the usage, a skip, and the closing report of the failures found."""
# SPDX-License-Identifier: MIT

import sys

from vextest import SKIPPED


def skip(reason):
    """Ends the script as skipped (ctest's SKIP_RETURN_CODE), saying why."""
    print("SKIP:", reason)
    sys.exit(SKIPPED)


def report(failures, summary=""):
    """Prints each failure and their count after summary; the exit code: 1
    when there were any, else 0."""
    for f in failures:
        print("FAIL:", f)
    print(f"{summary}{len(failures)} failures")
    return 1 if failures else 0


def run_main(main, usage, count):
    """Ends the script with main's exit code, main given the command line's
    arguments; with other than count of them, with the usage and exit code 2."""
    if len(sys.argv) != count + 1:
        print(usage)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
