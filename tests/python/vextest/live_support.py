"""What the live tests (and bench/live.py) share beyond vextest/support.py:
the host program run with their deadline, the vectors of a memory and the
blocks they point into, the end of a process they started, and a relay that
watches a debugger port's packets."""
# SPDX-License-Identifier: MIT
import functools
import socket
import threading

from .fake_stub import split_packets
from .support import host_environment, host_output, run_host  # noqa: F401 (the live tests take them from here)

RUN_DEADLINE = 20.0  # seconds for one run of the program

# vextool(program, cwd, machine, *args): the run's exit code and its output as text.
vextool = functools.partial(host_output, timeout=RUN_DEADLINE)


def vector(memory, n):
    return int.from_bytes(memory[4 * n:4 * n + 4], "little")


def vectors_of(memory):
    return [vector(memory, n) for n in range(256)]


def blocks_behind(memory, size):
    """The distinct aligned blocks of size bytes that the vectors point into."""
    return {((v >> 16) * 16 + (v & 0xFFFF)) // size for v in vectors_of(memory)}


def end(process):
    """Kills a process the test started, by its own id, if it still runs."""
    if process.poll() is None:
        process.kill()
        process.wait()


class Relay:
    """Passes one connection at a time between the program and QEMU's port,
    counting the packets and bytes of each; on_request(payload), where
    given, sees each packet of the program before QEMU gets it."""

    def __init__(self, target, on_request=None):
        self.target = target
        self.on_request = on_request
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.reset()
        threading.Thread(target=self._serve, daemon=True).start()

    def reset(self):
        self.packets = self.memory_reads = self.memory_writes = 0
        self.sent = self.received = 0
        self.done = threading.Event()

    def _serve(self):
        while True:
            client, _ = self.listener.accept()
            stub = socket.create_connection(self.target)
            back = threading.Thread(target=self._pass_back, args=(stub, client), daemon=True)
            back.start()
            stream = b""
            while True:
                data = client.recv(65536)
                if not data:
                    break
                self.sent += len(data)
                payloads, stream = split_packets(stream + data)
                for payload in payloads:
                    self.packets += 1
                    self.memory_reads += payload.startswith(b"m")
                    self.memory_writes += payload.startswith(b"M")
                    if self.on_request is not None:
                        self.on_request(payload)
                stub.sendall(data)
            stub.shutdown(socket.SHUT_WR)
            back.join()
            stub.close()
            client.close()
            self.done.set()

    def _pass_back(self, stub, client):
        while True:
            data = stub.recv(65536)
            if not data:
                break
            self.received += len(data)
            try:
                client.sendall(data)
            except OSError:
                break
