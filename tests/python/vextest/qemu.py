"""QEMU for the tests: its QMP monitor, and the wait for its BIOS (SeaBIOS) to
finish the power-on self test of a guest without a disk."""
# SPDX-License-Identifier: MIT
import json
import os
import socket
import time

# What SeaBIOS writes to its debug port once the whole power-on self test has
# run and no boot device was found: the vector table is then complete.
NO_BOOT_DEVICE = b"No bootable device."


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
