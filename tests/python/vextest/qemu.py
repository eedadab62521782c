"""QEMU for the tests and the benchmark: its QMP monitor, the wait for its
BIOS (SeaBIOS) to finish the power-on self test of a guest without a disk,
and such a guest (Qemu) with its RAM in a file, a debugger port and a
monitor."""
# SPDX-License-Identifier: MIT
import json
import os
import re
import signal
import socket
import subprocess
import time

from .live_support import RUN_DEADLINE

# What SeaBIOS writes to its debug port once the whole power-on self test has
# run and no boot device was found: the vector table is then complete.
NO_BOOT_DEVICE = b"No bootable device."
BOOT_DEADLINE = 30.0  # seconds for the BIOS of a guest without a disk
MEMORY_MB = 16


class Monitor:
    """QEMU's QMP monitor on the Unix socket path of process, each answer
    awaited for at most seconds; human-monitor-command runs a line of the
    human monitor."""

    def __init__(self, path, process, seconds=20.0):
        # QEMU makes the socket file (bind) a moment before it listens on it:
        # until then a connection is refused.
        deadline = time.monotonic() + seconds
        while True:
            self.sock = socket.socket(socket.AF_UNIX)
            self.sock.settimeout(seconds)
            try:
                self.sock.connect(path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                self.sock.close()
                if process.poll() is not None or time.monotonic() > deadline:
                    raise RuntimeError("QEMU did not start its monitor") from None
                time.sleep(0.02)
        self.stream = self.sock.makefile("rw")
        try:
            self.reply()  # the greeting
            self.execute("qmp_capabilities")
        except BaseException:
            self.close()
            raise

    def reply(self):
        while True:
            line = self.stream.readline()
            if not line:
                raise RuntimeError("QEMU closed its monitor")
            message = json.loads(line)
            if "event" not in message:
                return message

    def execute(self, command, **arguments):
        request = {"execute": command}
        if arguments:
            request["arguments"] = arguments
        self.stream.write(json.dumps(request) + "\n")
        self.stream.flush()
        answer = self.reply()
        if "error" in answer:
            raise RuntimeError("%s: %s" % (command, answer["error"]))
        return answer.get("return")

    def human(self, line):
        """A human monitor command; it prints nothing when it succeeds."""
        printed = self.execute("human-monitor-command", **{"command-line": line})
        if printed:
            raise RuntimeError("(qemu) %s: %s" % (line, printed.strip()))

    def close(self):
        self.stream.close()
        self.sock.close()


def wait_for_bios(log, process, seconds):
    """Waits until the BIOS's debug port log (a file QEMU writes) reports that
    there is nothing to boot; raises RuntimeError, with the log's end, when
    process ends first or seconds pass."""
    deadline = time.monotonic() + seconds
    while True:
        if os.path.exists(log):
            with open(log, "rb") as f:
                if NO_BOOT_DEVICE in f.read():
                    return
        if process.poll() is not None or time.monotonic() > deadline:
            tail = ""
            if os.path.exists(log):
                with open(log, "rb") as f:
                    tail = f.read()[-2000:].decode(errors="replace")
            raise RuntimeError("the BIOS did not finish within %d s; its log ends:\n%s" % (seconds, tail))
        time.sleep(0.05)


class Qemu:
    """A guest without a disk, with its RAM in a file (memfd: in a memfd,
    reached through QEMU's /proc/PID/fd), a debugger port and a QMP monitor."""

    def __init__(self, work, gdb, memfd=False):
        self.ram = os.path.join(work, "ram.bin")
        backend = "memory-backend-file,id=ram0,size=%dM,mem-path=%s,share=on" % (MEMORY_MB, self.ram)
        if memfd:
            backend = "memory-backend-memfd,id=ram0,size=%dM,share=on" % MEMORY_MB
        qmp_path = os.path.join(work, "qmp.sock")
        bios_log = os.path.join(work, "bios.log")
        self.monitor = None
        self.log = open(os.path.join(work, "qemu.log"), "w+b")
        try:
            self.process = subprocess.Popen(
                ["qemu-system-i386", "-accel", "tcg", "-display", "none", "-nodefaults", "-vga", "std",
                 "-m", str(MEMORY_MB), "-no-reboot",
                 "-object", backend,
                 "-machine", "pc,memory-backend=ram0", "-gdb", gdb,
                 "-monitor", "tcp:127.0.0.1:0,server=on,wait=off",
                 "-chardev", "file,id=bios,path=" + bios_log, "-device", "isa-debugcon,iobase=0x402,chardev=bios",
                 "-qmp", "unix:%s,server=on,wait=off" % qmp_path],
                stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        except BaseException:
            self.log.close()
            raise
        try:
            started = time.monotonic()
            wait_for_bios(bios_log, self.process, BOOT_DEADLINE)
            self.boot_seconds = time.monotonic() - started
            self.monitor = Monitor(qmp_path, self.process, RUN_DEADLINE)
            if memfd:
                fds = "/proc/%d/fd" % self.process.pid
                self.ram = next(os.path.join(fds, fd) for fd in os.listdir(fds)
                                if os.readlink(os.path.join(fds, fd)).startswith("/memfd:"))
        except BaseException:
            self.close()
            raise

    def execute(self, command, **arguments):
        return self.monitor.execute(command, **arguments)

    def human(self, line):
        self.monitor.human(line)

    def tcp_port(self, label):
        """The TCP port that QEMU listens on for the character device label
        (given as port 0, the system chooses a free one: none is taken in
        between)."""
        for chardev in self.execute("query-chardev"):
            if chardev["label"] == label:
                found = re.search(r"tcp:127\.0\.0\.1:(\d+),server", chardev["filename"])
                assert found, chardev
                return int(found.group(1))
        raise AssertionError("QEMU has no character device " + label)

    def gdb_port(self):
        return self.tcp_port("gdb")

    def status(self):
        """QEMU's own word on the guest: "running", "paused", ..."""
        return self.execute("query-status")["status"]

    def memory(self, address, length):
        with open(self.ram, "rb") as f:
            f.seek(address)
            return f.read(length)

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
        self.process.wait()
        if self.monitor is not None:
            self.monitor.close()
            self.monitor = None
        self.log.close()
