"""A small GDB remote protocol stub over a memory image, for the tests.

It answers what the host program asks (qSupported, QStartNoAckMode, ?, qC,
qqemu.PhyMemMode and Qqemu.PhyMemMode, m, M, D) from a bytearray, as QEMU
does: it sends a stop reply of its own on attach, stops the guest while a
debugger is attached (running tells), and once a debugger has asked for
multiprocess it keeps it for the next ones and refuses the bare D (E22), so
that only "D;1" lets the guest run on. It verifies every checksum. And it can
fail each way a real port can, or a hostile one: see FakeStub. It runs in a
thread of the test, one connection at a time, and keeps a log of the
requests.
"""
# SPDX-License-Identifier: MIT
import os
import socket
import threading
import time


def frame(payload):
    return b"$" + payload + b"#%02x" % (sum(payload) & 0xFF)


BAD_CHECKSUM = b"<bad checksum>"


def split_packets(data):
    """The payloads of the whole packets ($payload#xx) in data, and the rest:
    the start of a packet yet to come. Bytes between packets (acknowledgements)
    are dropped; a packet whose checksum is wrong is BAD_CHECKSUM."""
    payloads = []
    while True:
        start = data.find(b"$")
        if start < 0:
            return payloads, b""
        end = data.find(b"#", start)
        if end < 0 or len(data) < end + 3:
            return payloads, data[start:]
        payload = data[start + 1:end]
        good = data[end + 1:end + 3] == b"%02x" % (sum(payload) & 0xFF)
        payloads.append(payload if good else BAD_CHECKSUM)
        data = data[end + 3:]


# What QEMU's monitor shows on a connection, and what a web server answers.
MONITOR_GREETING = b"QEMU 7.2.22 monitor - type 'help' for more information\r\n(qemu) "
HTTP_REFUSAL = b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"

# What a flooding stub sends without end instead of a reply: acknowledgements,
# console output, stop replies and notifications.
FLOOD = b"+" + frame(b"O48690a") + frame(b"T05thread:p01.01;") + b"%" + frame(b"Stop:T05")[1:]


class FakeStub:
    """mode: "ok"; "silent"; "silent-reads" (no answer to memory reads);
    "close" (at once); "read-error"; "write-error"; "malformed"; "truncated"
    (half a reply, then closed); "half-reply" (half a reply, then silence);
    "flood" (no end of other packets instead of the answer to a memory read);
    "silent-after-reset" (no answer from the memory mode's reset on);
    "lose-after-writes:N" (closed at write N+1, which is not made);
    "close-after-write:N" (write N made, then closed unanswered);
    "refuse-write:N" (E01 to write N); "extra-reply" (the first write is
    answered twice, the second time just before the answer to the next
    request); "e-text" (an error with a text to the first write);
    "refuse-detach" (E22 to every detach); "silent-detach" (no answer to
    it); "bad-checksum"; "slow:S" (each answer after S seconds); "monitor" (QEMU's
    monitor, not a stub); "http" (a web server).
    gdb_before: a GDB session has switched multiprocess on, as it stays in QEMU."""

    def __init__(self, memory, mode="ok", unix_path=None, no_ack=True, physical=True, gdb_before=False):
        self.memory = memory
        self.mode = mode
        self.no_ack = no_ack
        self.physical = physical
        self.multiprocess = gdb_before
        self.running = True  # the guest: stopped while a debugger is attached
        self.requests = []
        self.writes = 0
        self.detached = 0
        self.mode_now = 0  # QEMU's memory mode, kept from one debugger to the next
        if unix_path:
            self.listener = socket.socket(socket.AF_UNIX)
            self.listener.bind(unix_path)
            self.address = unix_path
        else:
            self.listener = socket.socket()
            self.listener.bind(("127.0.0.1", 0))
            self.address = "127.0.0.1:%d" % self.listener.getsockname()[1]
        self.listener.listen(4)
        self.listener.settimeout(0.2)
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def close(self):
        self.stopping = True
        self.thread.join(10)
        self.listener.close()
        if not self.address[0].isdigit() and os.path.exists(self.address):
            os.unlink(self.address)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _serve(self):
        while not self.stopping:
            try:
                connection, _ = self.listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            with connection:
                connection.settimeout(0.2)
                try:
                    self._session(connection)
                except (OSError, ConnectionError):
                    pass

    def _packets(self, connection):
        """The packets the client sends; acknowledgements are dropped. Once
        the stub is asked to stop, what the client has sent already is still
        read to its end: the farewell of a run that has just ended is seen
        however late this thread gets to it on a loaded machine."""
        data = b""
        while True:
            try:
                more = connection.recv(65536)
            except socket.timeout:
                if self.stopping:
                    return
                continue
            if not more:
                return
            payloads, data = split_packets(data + more)
            yield from payloads

    def _mode_number(self, name):
        """N of a mode "name:N" in force, else None."""
        return float(self.mode.split(":")[1]) if self.mode.startswith(name + ":") else None

    def _session(self, connection):
        if self.mode == "close":
            return
        if self.mode == "monitor":
            connection.sendall(MONITOR_GREETING)
        acking = True
        extra = []  # a reply to send again, before the next one
        silenced = False
        slow = self._mode_number("slow")

        def send(payload):
            if slow:
                time.sleep(slow)
            connection.sendall(b"".join(extra) + (b"+" if acking else b"") + frame(payload))
            extra.clear()

        def thread():
            return b"p01.01" if self.multiprocess else b"01"

        if self.mode not in ("monitor", "http"):
            self.running = False  # QEMU stops the guest when a debugger connects
            connection.sendall(frame(b"T02thread:%s;" % thread()))  # QEMU's own, on attach
        for request in self._packets(connection):
            self.requests.append(request.decode("latin-1"))
            if self.mode == "monitor":
                connection.sendall(request + b"\r\nunknown command\r\n(qemu) ")
                continue
            if self.mode == "http":
                connection.sendall(HTTP_REFUSAL)
                return
            if request == b"Qqemu.PhyMemMode:0" and self.mode == "silent-after-reset":
                silenced = True
            if self.mode == "silent" or silenced or request == BAD_CHECKSUM:
                continue
            if request.startswith(b"qSupported"):
                self.multiprocess = self.multiprocess or b"multiprocess+" in request
                send(b"PacketSize=1000" + (b";QStartNoAckMode+" if self.no_ack else b"") + b";multiprocess+")
            elif request == b"QStartNoAckMode":
                send(b"OK")
                acking = False
            elif request == b"?":
                send(b"T05thread:%s;" % thread())
            elif request == b"qC":
                send(b"QC" + thread())
            elif request == b"qqemu.PhyMemMode":
                send(b"%d" % self.mode_now if self.physical else b"")
            elif request.startswith(b"Qqemu.PhyMemMode:"):
                self.mode_now = int(request[-1:])
                send(b"OK" if self.physical else b"")
            elif request.startswith(b"m"):
                address, length = (int(x, 16) for x in request[1:].split(b","))
                if self.mode == "silent-reads":
                    continue
                if self.mode == "flood":
                    # Blocking sends: a client slow to drain them (a loaded
                    # machine) must see the flood go on, not the link end.
                    # Its end closes the socket, which ends this loop.
                    connection.settimeout(None)
                    while not self.stopping:
                        connection.sendall(FLOOD * 64)
                    return
                if self.mode == "half-reply":
                    reply = frame(bytes(self.memory[address:address + length]).hex().encode())
                    connection.sendall(reply[:len(reply) // 2])
                    silenced = True
                elif self.mode == "read-error":
                    send(b"E14")
                elif self.mode == "malformed":
                    send(b"zz")
                elif self.mode == "truncated":
                    connection.sendall(b"$" + self.memory[address:address + length].hex().encode()[:7])
                    return
                elif self.mode == "bad-checksum":
                    connection.sendall(b"$00#00")
                else:
                    send(bytes(self.memory[address:address + length]).hex().encode())
            elif request.startswith(b"M"):
                head, data = request[1:].split(b":")
                address, length = (int(x, 16) for x in head.split(b","))
                number = self.writes + 1
                if self.mode == "write-error" or self._mode_number("refuse-write") == number:
                    self.writes += self.mode != "write-error"
                    send(b"E01")
                    continue
                if self.mode == "e-text" and number == 1:
                    send(b"E.memory is read-only")
                    continue
                if self._mode_number("lose-after-writes") == self.writes:
                    return
                self.memory[address:address + length] = bytes.fromhex(data.decode())
                self.writes += 1
                if self._mode_number("close-after-write") == number:
                    return
                send(b"OK")
                if self.mode == "extra-reply" and number == 1:
                    extra.append(frame(b"OK"))
            elif request == b"D" or request.startswith(b"D;"):
                if self.mode == "silent-detach":
                    continue
                # QEMU, speaking of processes, wants the one to detach from.
                if self.mode == "refuse-detach" or (self.multiprocess and request != b"D;1"):
                    send(b"E22")
                    continue
                self.detached += 1
                self.running = True
                send(b"OK")
                return
            else:
                send(b"")
