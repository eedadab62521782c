// A client of the GDB remote serial protocol: the connection, requests and
// their replies, acknowledgements, and the memory packets.
//
// A stub may send packets of its own (QEMU sends a stop reply when a debugger
// connects), so a reply is matched to its request by its kind, never counted:
// a stop reply is skipped unless the request asks for one.
// SPDX-License-Identifier: MIT
#include "machine/host/gdb_remote.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "machine/host/host.h"

namespace {

char Fault[512];

[[gnu::format(printf, 1, 2)]] const char* Failed(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(Fault, sizeof Fault, format, arguments);
    va_end(arguments);
    return Fault;
}

// A packet sent after this many refusals ('-', or a garbled reply) is given up.
constexpr int MaxRetries = 3;
// Without a PacketSize from the stub, the size every stub takes.
constexpr std::size_t DefaultPacketSize = 400;

// Waits for events on the link until the deadline; false on a time-out.
bool WaitFor(GdbLink& link, short events, long long deadline)
{
    for (;;) {
        long long left = deadline - MonotonicMs();
        if (left <= 0)
            return false;
        pollfd p = {link.fd, events, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n > 0)
            return true;
        if (n < 0 && errno != EINTR)
            return true;  // the read or write that follows reports the error
    }
}

const char* TimedOut(const GdbLink& link, const char* request)
{
    return Failed("no answer within %d seconds (to %.40s)", (link.timeoutMs + 999) / 1000, request);
}

const char* Send(GdbLink& link, const char* data, std::size_t length, long long deadline, const char* request)
{
    while (length > 0) {
        ssize_t n = send(link.fd, data, length, MSG_NOSIGNAL);
        if (n > 0) {
            link.bytesSent += static_cast<unsigned long long>(n);
            data += n;
            length -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitFor(link, POLLOUT, deadline))
                return TimedOut(link, request);
            continue;
        }
        return Failed("connection lost (%s)", std::strerror(errno));
    }
    return nullptr;
}

// Takes the next item from the stream, reading more as needed.
const char* Receive(GdbLink& link, Scanned& item, long long deadline, const char* request)
{
    for (;;) {
        bool full = link.inLength == sizeof link.in;
        item = ScanPacket(link.in, link.inLength, link.reply, sizeof link.reply);
        std::memmove(link.in, link.in + item.used, link.inLength - item.used);
        link.inLength -= item.used;
        if (item.kind != Scan::Incomplete || full) {
            if (item.kind == Scan::Incomplete)
                item.kind = Scan::Malformed;  // cannot happen: a frame is refused before the buffer fills
            if (item.kind == Scan::Packet || item.kind == Scan::Notification)
                link.replyLength = item.length;
            return nullptr;
        }
        ssize_t n = recv(link.fd, link.in + link.inLength, sizeof link.in - link.inLength, 0);
        if (n > 0) {
            link.bytesReceived += static_cast<unsigned long long>(n);
            link.inLength += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return Failed("connection lost (closed by the other end)");
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(link, POLLIN, deadline))
                return TimedOut(link, request);
        } else if (errno != EINTR) {
            return Failed("connection lost (%s)", std::strerror(errno));
        }
    }
}

// Sends request and waits for its reply, which is then in link.reply.
const char* Exchange(GdbLink& link, const char* request, bool stopReplyWanted = false)
{
    char frame[2 * MaxTransfer + 64];
    std::size_t length = FramePacket(request, std::strlen(request), frame, sizeof frame);
    if (length == 0)
        return Failed("request too long (%.40s)", request);
    long long deadline = MonotonicMs() + link.timeoutMs;
    ++link.requests;
    const char* fault = Send(link, frame, length, deadline, request);
    int retries = 0;
    while (fault == nullptr) {
        Scanned item;
        if ((fault = Receive(link, item, deadline, request)) != nullptr)
            break;
        switch (item.kind) {
        case Scan::Packet:
            if (link.acknowledging && (fault = Send(link, "+", 1, deadline, request)) != nullptr)
                break;
            if (!stopReplyWanted && IsStopReply(link.reply, link.replyLength))
                continue;  // the stub's own news, not the reply
            return nullptr;
        case Scan::Nak:
            if (++retries > MaxRetries)
                return Failed("the stub refused the request %.40s", request);
            fault = Send(link, frame, length, deadline, request);
            break;
        case Scan::BadChecksum:
            if (!link.acknowledging || ++retries > MaxRetries)
                return Failed("a reply with a wrong checksum (to %.40s)", request);
            fault = Send(link, "-", 1, deadline, request);  // asks for it again
            break;
        case Scan::Malformed:
            return Failed("a malformed reply (to %.40s)", request);
        default:
            break;  // an acknowledgement, a notification
        }
    }
    return fault;
}

const char* ReplyFault(Reply reply, unsigned code, const char* request)
{
    switch (reply) {
    case Reply::Error:
        return Failed("error reply E%02X to %.40s", code & 0xFF, request);
    case Reply::Empty:
        return Failed("the stub does not know the request %.40s", request);
    default:
        return Failed("a malformed reply (to %.40s)", request);
    }
}

const char* ConnectTo(GdbLink& link, const sockaddr* address, socklen_t size, long long deadline)
{
    link.fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (link.fd < 0)
        return Failed("cannot connect: %s", std::strerror(errno));
    int r = connect(link.fd, address, size);
    if (r != 0 && (errno == EINPROGRESS || errno == EAGAIN)) {
        if (!WaitFor(link, POLLOUT, deadline)) {
            GdbClose(link);
            return TimedOut(link, "connect");
        }
        int error = 0;
        socklen_t n = sizeof error;
        getsockopt(link.fd, SOL_SOCKET, SO_ERROR, &error, &n);
        errno = error;
        r = error == 0 ? 0 : -1;
    }
    if (r != 0) {
        int error = errno;
        GdbClose(link);
        if (error == ECONNREFUSED || error == ENOENT)
            return Failed("cannot connect: %s (nothing listening there)", std::strerror(error));
        return Failed("cannot connect: %s", std::strerror(error));
    }
    if (address->sa_family != AF_UNIX) {
        int on = 1;  // requests are small and each waits for its reply
        setsockopt(link.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return nullptr;
}

const char* Connect(GdbLink& link, const char* address, long long deadline)
{
    if (address[0] == '/') {
        sockaddr_un un = {};
        un.sun_family = AF_UNIX;
        if (std::strlen(address) >= sizeof un.sun_path)
            return Failed("socket path too long");
        std::strcpy(un.sun_path, address);
        return ConnectTo(link, reinterpret_cast<sockaddr*>(&un), sizeof un, deadline);
    }
    // HOST:PORT, the host in brackets when it is an IPv6 address.
    const char* colon = std::strrchr(address, ':');
    if (colon == nullptr || colon == address || colon[1] == '\0')
        return Failed("not HOST:PORT or /PATH of a socket");
    char host[256];
    std::size_t hostLength = static_cast<std::size_t>(colon - address);
    const char* hostStart = address;
    if (address[0] == '[' && colon[-1] == ']') {
        ++hostStart;
        hostLength -= 2;
    }
    if (hostLength == 0 || hostLength >= sizeof host)
        return Failed("not HOST:PORT or /PATH of a socket");
    std::memcpy(host, hostStart, hostLength);
    host[hostLength] = '\0';
    const char* port = colon + 1;
    long number = 0;
    for (const char* p = port; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || (number = number * 10 + (*p - '0')) > 65535)
            return Failed("not a port number: %s", port);
    }
    if (number == 0)
        return Failed("not a port number: %s", port);
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int r = getaddrinfo(host, port, &hints, &found);
    if (r != 0)
        return Failed("cannot find host %s: %s", host, r == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(r));
    const char* fault = nullptr;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        fault = ConnectTo(link, a->ai_addr, a->ai_addrlen, deadline);
        if (fault == nullptr)
            break;
    }
    freeaddrinfo(found);
    return fault;
}

}  // namespace

const char* GdbOpen(GdbLink& link, const char* address)
{
    link.inLength = 0;
    link.acknowledging = true;
    link.physical = link.resetMode = false;
    if (const char* fault = Connect(link, address, MonotonicMs() + link.timeoutMs))
        return fault;
    const char* fault = Exchange(link, "qSupported");
    if (fault != nullptr)
        return fault;
    std::size_t packetSize = OfferedPacketSize(link.reply, link.replyLength);
    if (packetSize == 0)
        packetSize = DefaultPacketSize;
    link.maxRead = packetSize / 2 < MaxTransfer ? packetSize / 2 : MaxTransfer;
    if (link.maxRead == 0)
        link.maxRead = 1;
    unsigned code;
    if (OffersFeature(link.reply, link.replyLength, "QStartNoAckMode")) {
        if ((fault = Exchange(link, "QStartNoAckMode")) != nullptr)
            return fault;
        if (ParseOkReply(link.reply, link.replyLength, code) == Reply::Ok)
            link.acknowledging = false;
    }
    // Why the target stopped: the stub's answer says it has stopped.
    if ((fault = Exchange(link, "?", true)) != nullptr)
        return fault;
    // The mode stays with the stub after a detach, so it is looked at first.
    if ((fault = Exchange(link, "qqemu.PhyMemMode")) != nullptr)
        return fault;
    if (link.replyLength == 1 && link.reply[0] == '1') {
        link.physical = true;
    } else if (link.replyLength == 1 && link.reply[0] == '0') {
        if ((fault = Exchange(link, "Qqemu.PhyMemMode:1")) != nullptr)
            return fault;
        link.physical = link.resetMode = ParseOkReply(link.reply, link.replyLength, code) == Reply::Ok;
    }
    return nullptr;
}

const char* GdbReadMemory(GdbLink& link, std::uint32_t address, std::uint8_t* out, std::size_t length)
{
    while (length > 0) {
        std::size_t ask = length < link.maxRead ? length : link.maxRead;
        char request[48];
        snprintf(request, sizeof request, "m%x,%zx", static_cast<unsigned>(address), ask);
        ++link.memoryRequests;
        if (const char* fault = Exchange(link, request))
            return fault;
        std::size_t got;
        unsigned code;
        Reply r = ParseMemoryReply(link.reply, link.replyLength, out, ask, got, code);
        if (r != Reply::Ok)
            return ReplyFault(r, code, request);
        // A stub may read less than it was asked for: the rest is asked again.
        out += got;
        address += static_cast<std::uint32_t>(got);
        length -= got;
    }
    return nullptr;
}

const char* GdbWriteMemory(GdbLink& link, std::uint32_t address, const std::uint8_t* data, std::size_t length)
{
    if (length > MaxTransfer)
        return Failed("write too long");
    char request[2 * MaxTransfer + 48];
    int k = snprintf(request, sizeof request, "M%x,%zx:", static_cast<unsigned>(address), length);
    for (std::size_t i = 0; i < length; ++i, k += 2)
        PutHexByte(data[i], request + k);
    request[k] = '\0';
    ++link.memoryRequests;
    if (const char* fault = Exchange(link, request))
        return fault;
    unsigned code;
    Reply r = ParseOkReply(link.reply, link.replyLength, code);
    return r == Reply::Ok ? nullptr : ReplyFault(r, code, request);
}

const char* GdbDetach(GdbLink& link)
{
    const char* fault = nullptr;
    if (link.resetMode) {
        link.resetMode = false;
        fault = Exchange(link, "Qqemu.PhyMemMode:0");
    }
    if (fault == nullptr)
        fault = Exchange(link, "D");
    unsigned code;
    if (fault == nullptr) {
        Reply r = ParseOkReply(link.reply, link.replyLength, code);
        if (r != Reply::Ok)
            fault = ReplyFault(r, code, "D");
    }
    GdbClose(link);
    return fault;
}

void GdbClose(GdbLink& link)
{
    if (link.fd >= 0)
        close(link.fd);
    link.fd = -1;
    link.inLength = 0;
}
