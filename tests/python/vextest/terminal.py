"""A program (an emulator, the host program) on a terminal of its own, driven
by what it shows and by keys, within one deadline for the whole session, and
killed by its own process id."""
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
    def __init__(self, name, argv, environment, cwd, seconds, size=None, echo=True, output_processing=True):
        """Starts argv (argv[0] a path) in cwd with only environment, on a new
        terminal of size (rows, columns) where given; name is for messages.
        echo=False: keys typed are not shown; output_processing=False: what
        the program writes is shown as it is (no LF made CR LF)."""
        self.name = name
        self.seconds = seconds
        self.deadline = time.monotonic() + seconds
        self.screen = b""
        self.returncode = None
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            try:
                os.chdir(cwd)
                if not (echo and output_processing):
                    attributes = termios.tcgetattr(0)
                    if not output_processing:
                        attributes[1] &= ~termios.OPOST
                    if not echo:
                        attributes[3] &= ~termios.ECHO
                    termios.tcsetattr(0, termios.TCSANOW, attributes)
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
        """Whether the program has ended; returncode is then its exit code
        (minus the signal that ended it)."""
        if self.pid is not None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.pid = None
                self.returncode = os.waitstatus_to_exitcode(status)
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

    def wait_end(self, keys=None):
        """Reads on until the program ends, typing keys (where given) again
        and again meanwhile, then reads what it left on the terminal."""
        while not self.ended():
            if time.monotonic() > self.deadline:
                raise RuntimeError("%s did not end within %d s" % (self.name, self.seconds))
            if keys is not None:
                try:
                    self.type(keys)
                except OSError:  # the terminal is gone with the program
                    pass
            self.pump(0.01 if keys is not None else 0.05)
        try:
            while select.select([self.fd], [], [], 0.1)[0]:
                more = os.read(self.fd, 65536)
                if not more:
                    break
                self.screen += more
        except OSError:  # all read: the terminal is gone with the program
            pass

    def tail(self):
        return self.screen[-3000:].decode("latin-1")

    def close(self):
        if self.pid is not None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.pid = None
        os.close(self.fd)
