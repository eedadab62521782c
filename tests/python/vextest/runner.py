"""The one loop of the tests that are plain functions: each runs in order with
the same arguments, a pass is printed by name, and the first failure names
its test and ends the script with its traceback (exit code 1)."""
# SPDX-License-Identifier: MIT


def run_tests(tests, *arguments):
    for test in tests:
        try:
            test(*arguments)
        except BaseException:
            print("FAILED:", test.__name__)
            raise
        print("passed:", test.__name__)
