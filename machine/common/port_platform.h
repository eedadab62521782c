// What a platform provides for the debugger port: the few socket calls of the
// protocol's client (gdb_remote.cpp), each on a non-blocking stream socket,
// and the guard that lets a stopped guest go when the process is ended from
// outside (debugger_port.cpp), which an image machine's patch run also takes
// to put its load-time vectors back. Errors are the system's own numbers.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/common/run_end.h"

// A socket as the system knows it; NoSocket for none.
using Socket = std::intptr_t;
constexpr Socket NoSocket = -1;

// Room for the path of a Unix socket, its terminating zero included (the
// same on every system that has them).
constexpr std::size_t SocketPathSize = 108;

// Where a stub listens: an IPv4 or IPv6 address and a port, or the path of a
// Unix socket.
struct SocketAddress {
    enum class Family : std::uint8_t { Inet4, Inet6, Local };
    Family family = Family::Inet4;
    std::uint8_t host[16] = {};  // in network order: 4 bytes, or 16
    std::uint16_t port = 0;
    const char* path = nullptr;  // at most SocketPathSize - 1 characters
};

// The numeric host ("127.0.0.1", "::1") as an address of its family; false
// when it is no such address.
bool ParseNumericHost(const char* text, SocketAddress& address);

// What a send or receive did.
enum class SocketIo : std::uint8_t { Done, WouldBlock, Closed, Failed };

// Opens a non-blocking stream socket and starts to connect it to address;
// pending when the connection is still being made (SocketWait for writing,
// then SocketConnectError tells how it ended). NoSocket, with error set,
// when it failed at once.
Socket SocketConnect(const SocketAddress& address, bool& pending, int& error);
// How a pending connect ended: 0, or its error.
int SocketConnectError(Socket socket);
// Waits until the socket can be read (or written) or has failed, at most ms
// milliseconds; false when the time ran out.
bool SocketWait(Socket socket, bool forWriting, long long ms);
// Sends what the system takes at once of the length bytes (sent: how many).
SocketIo SocketSend(Socket socket, const void* data, std::size_t length, std::size_t& sent, int& error);
// Receives what has come, up to length bytes (got: how many).
SocketIo SocketReceive(Socket socket, void* buffer, std::size_t length, std::size_t& got, int& error);
void SocketClose(Socket socket);
// The error in words, as the Linux program gives them.
const char* SocketErrorText(int error);
// True when the error says that nothing listens at the address (the port
// refused, the socket's path does not exist).
bool NothingListening(int error);

// From here until UnguardEnding, an ending of the process from outside (a
// signal on Linux; Ctrl-C, Ctrl-Break or the console's closing on Windows)
// first calls farewell (once), which does at once what may be done from
// there (sends the stub its farewell, puts vectors back into a mapped image);
// then the process ends as it would have.
void GuardEnding(void (*farewell)());
void UnguardEnding();
