"""A small GDB remote protocol stub over a memory image, for the tests.

It answers what the host program asks (qSupported, QStartNoAckMode, ?,
qqemu.PhyMemMode and Qqemu.PhyMemMode, m, M, D) from a bytearray, sends a stop reply of its own on
attach as QEMU does, and can fail each way a real port can: silence, error
replies, malformed or truncated replies, a connection lost after some writes,
a connection closed at once. It runs in a thread of the test, one connection
at a time, and keeps a log of the requests.
"""
# SPDX-License-Identifier: MIT
import os
import socket
import threading


def frame(payload):
    return b"$" + payload + b"#%02x" % (sum(payload) & 0xFF)


def split_packets(data):
    """The payloads of the whole packets ($payload#xx) in data, and the rest:
    the start of a packet yet to come. Bytes between packets (acknowledgements)
    are dropped."""
    payloads = []
    while True:
        start = data.find(b"$")
        if start < 0:
            return payloads, b""
        end = data.find(b"#", start)
        if end < 0 or len(data) < end + 3:
            return payloads, data[start:]
        payloads.append(data[start + 1:end])
        data = data[end + 3:]


class FakeStub:
    """mode: "ok", "silent", "silent-reads" (no answer to memory reads),
    "close", "read-error", "write-error", "malformed", "truncated",
    "lose-after-writes:N", "bad-checksum"."""

    def __init__(self, memory, mode="ok", unix_path=None, no_ack=True, physical=True):
        self.memory = memory
        self.mode = mode
        self.no_ack = no_ack
        self.physical = physical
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
        """The packets the client sends; acknowledgements are dropped."""
        data = b""
        while not self.stopping:
            try:
                more = connection.recv(65536)
            except socket.timeout:
                continue
            if not more:
                return
            payloads, data = split_packets(data + more)
            yield from payloads

    def _session(self, connection):
        if self.mode == "close":
            return
        acking = True

        def send(payload):
            connection.sendall((b"+" if acking else b"") + frame(payload))

        connection.sendall(frame(b"T02thread:01;"))  # QEMU's own, on attach
        for request in self._packets(connection):
            self.requests.append(request.decode("latin-1"))
            if self.mode == "silent":
                continue
            if request.startswith(b"qSupported"):
                send(b"PacketSize=1000" + (b";QStartNoAckMode+" if self.no_ack else b""))
            elif request == b"QStartNoAckMode":
                send(b"OK")
                acking = False
            elif request == b"?":
                send(b"T05thread:01;")
            elif request == b"qqemu.PhyMemMode":
                send(b"%d" % self.mode_now if self.physical else b"")
            elif request.startswith(b"Qqemu.PhyMemMode:"):
                self.mode_now = int(request[-1:])
                send(b"OK" if self.physical else b"")
            elif request.startswith(b"m"):
                address, length = (int(x, 16) for x in request[1:].split(b","))
                if self.mode == "silent-reads":
                    continue
                if self.mode == "read-error":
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
                if self.mode == "write-error":
                    send(b"E01")
                    continue
                if self.mode.startswith("lose-after-writes:") and self.writes == int(self.mode.split(":")[1]):
                    return
                self.memory[address:address + length] = bytes.fromhex(data.decode())
                self.writes += 1
                send(b"OK")
            elif request == b"D":
                self.detached += 1
                send(b"OK")
                return
            else:
                send(b"")
