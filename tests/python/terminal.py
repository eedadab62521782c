"""An emulator on a terminal of its own, driven by what it shows and by keys,
within one deadline for the whole session, and killed by its own process id."""
# SPDX-License-Identifier: MIT
import fcntl
import os
import pty
import re
import select
import signal
import struct
import termios
import time


class Terminal:
    def __init__(self, name, argv, environment, cwd, seconds, size=None):
        """Starts argv (argv[0] a path) in cwd with only environment, on a new
        terminal of size (rows, columns) where given; name is for messages."""
        self.name = name
        self.seconds = seconds
        self.deadline = time.monotonic() + seconds
        self.screen = b""
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                os.execve(argv[0], argv, environment)
            finally:
                os._exit(127)
        if size is not None:
            fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))

    def pump(self, seconds=0.05):
        """Reads what the program shows (it would stop when the terminal is full)."""
        ready, _, _ = select.select([self.fd], [], [], seconds)
        if ready:
            try:
                self.screen += os.read(self.fd, 65536)
            except OSError:  # the terminal is gone with the program
                self.ended()

    def ended(self):
        if self.pid is not None and os.waitpid(self.pid, os.WNOHANG)[0]:
            self.pid = None
        return self.pid is None

    def wait_for(self, what, test):
        """Reads on until test() holds; what names it in the error raised when
        the program ends first or the deadline passes."""
        while not test():
            if self.ended():
                raise RuntimeError("%s ended before %s; the screen ends:\n%s" % (self.name, what, self.tail()))
            if time.monotonic() > self.deadline:
                raise RuntimeError("%s: no %s within %d s; the screen ends:\n%s" % (
                    self.name, what, self.seconds, self.tail()))
            self.pump()

    def wait_shown(self, what, pattern, since=0):
        """Reads on until the screen from since on matches pattern."""
        self.wait_for(what, lambda: re.search(pattern, self.screen[since:]))

    def type(self, keys):
        os.write(self.fd, keys)

    def wait_end(self):
        while not self.ended():
            if time.monotonic() > self.deadline:
                raise RuntimeError("%s did not end within %d s" % (self.name, self.seconds))
            self.pump()

    def tail(self):
        return self.screen[-3000:].decode("latin-1")

    def close(self):
        if self.pid is not None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.pid = None
        os.close(self.fd)
