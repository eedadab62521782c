"""The helpers of the Python tests and of the benchmark (bench/): external
programs run under a time-out (support), the DOS machines and their sessions
(dosbox, freedos, dos_session, resident), QEMU and its guest (qemu), the live
tests' helpers and fake debugger stub (live_support, fake_stub), terminals,
Wine, the sample PCs of the consumer tests, the benchmark's report and DOS
measurement (bench, dos_bench), the one loop of the tests that are plain
functions (runner), the test scripts' command line, skip and closing report
(script), and the builds of the tree with another toolchain (tree_build).
CMake puts tests/python on each Python test's path (vextool_python_test in
cmake/python_test.cmake); bench/vextest links here."""
# SPDX-License-Identifier: MIT

# The exit code of a test that cannot run here (ctest's SKIP_RETURN_CODE,
# which cmake/python_test.cmake reads from this line).
SKIPPED = 77
