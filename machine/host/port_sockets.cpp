// The debugger port's socket calls on Linux (machine/common/port_platform.h).
// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "machine/common/clock.h"
#include "machine/common/port_platform.h"
#include "machine/common/system_address.h"

// Carries a stream connection over non-blocking Linux sockets, for TCP and Unix-domain addresses
// alike. SocketConnect starts the connection; when it reports pending, SocketWait for writing and
// then SocketConnectError tell how it ended. After that, a WouldBlock from a send or receive is
// the cue to wait again. Error numbers are errno values, which SocketErrorText puts into words.
bool ParseNumericHost(const char* text, SocketAddress& address)
{
    return ParseNumericHostWith(inet_pton, text, address, AF_INET, AF_INET6);
}

// NoSocket comes back only when no socket could be created. A connect that fails at once still
// returns the open descriptor, with error set, so the caller has to check error and close the
// socket.
Socket SocketConnect(const SocketAddress& address, bool& pending, int& error)
{
    sockaddr_storage storage = {};
    auto size = static_cast<socklen_t>(
        ToSystemAddress<sockaddr_un, sockaddr_in, sockaddr_in6>(address, &storage, AF_UNIX, AF_INET, AF_INET6));
    auto* any = reinterpret_cast<sockaddr*>(&storage);
    int fd = socket(any->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        return NoSocket;
    }
    pending = false;
    error = 0;
    if (connect(fd, any, size) != 0) {
        if (errno == EINPROGRESS || errno == EAGAIN)
            pending = true;
        else
            error = errno;
    }
    if (address.family != SocketAddress::Family::Local) {
        int on = 1;  // requests are small and each waits for its reply
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

// Reading SO_ERROR also clears it, so a second call does not repeat the failure; 0 means none was
// recorded.
int SocketConnectError(Socket socket)
{
    int error = 0;
    socklen_t n = sizeof error;
    getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &error, &n);
    return error;
}

bool SocketWait(Socket socket, bool forWriting, long long ms)
{
    // A fixed deadline keeps signals from stretching the wait: with ms = 500 and an interruption
    // after 200, the next poll gets 300. Zero or negative ms returns false without polling.
    long long deadline = MonotonicMs() + ms;
    for (;;) {
        long long left = deadline - MonotonicMs();
        if (left <= 0)
            return false;
        pollfd p = {static_cast<int>(socket), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return true;  // the read or write that follows reports the error
    }
}

// Done may cover fewer than length bytes, so the caller sends the rest from sent on. MSG_NOSIGNAL
// turns a closed peer into EPIPE instead of SIGPIPE.
SocketIo SocketSend(Socket socket, const void* data, std::size_t length, std::size_t& sent, int& error)
{
    for (;;) {
        ssize_t n = send(static_cast<int>(socket), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            sent = static_cast<std::size_t>(n);
            return SocketIo::Done;
        }
        if (errno == EINTR)
            continue;
        error = errno;
        return errno == EAGAIN || errno == EWOULDBLOCK ? SocketIo::WouldBlock : SocketIo::Failed;
    }
}

SocketIo SocketReceive(Socket socket, void* buffer, std::size_t length, std::size_t& got, int& error)
{
    for (;;) {
        ssize_t n = recv(static_cast<int>(socket), buffer, length, MSG_DONTWAIT);
        if (n > 0) {
            got = static_cast<std::size_t>(n);
            return SocketIo::Done;
        }
        // Zero bytes is the peer's orderly end of stream; got and error stay untouched.
        if (n == 0)
            return SocketIo::Closed;
        if (errno == EINTR)
            continue;
        error = errno;
        return errno == EAGAIN || errno == EWOULDBLOCK ? SocketIo::WouldBlock : SocketIo::Failed;
    }
}

void SocketClose(Socket socket) { close(static_cast<int>(socket)); }

const char* SocketErrorText(int error) { return std::strerror(error); }

// ENOENT is the local-socket case, where the path does not exist.
bool NothingListening(int error) { return error == ECONNREFUSED || error == ENOENT; }
