// A client of the GDB remote serial protocol: the connection, requests and
// their replies, acknowledgements, and the memory packets.
//
// A stub may send packets of its own (QEMU sends a stop reply when a debugger
// connects), and the protocol numbers no request: what came before a request
// is dropped, a stop reply is skipped unless the request asks for one, and a
// reply of the wrong kind is a fault, never taken for a later one.
// SPDX-License-Identifier: MIT
#include "machine/host/gdb_remote.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "machine/host/host.h"

namespace {

char Fault[512];

// The reason a request failed, as text (kept until the next one); the link
// counts as broken unless a failure of another kind is already known.
[[gnu::format(printf, 2, 3)]] const char* LinkFault(GdbLink& link, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(Fault, sizeof Fault, format, arguments);
    va_end(arguments);
    if (link.failure == GdbFailure::None)
        link.failure = GdbFailure::Broken;
    return Fault;
}

// A packet sent after this many refusals ('-', or a garbled reply) is given up.
constexpr int MaxRetries = 3;
// Without a PacketSize from the stub, the size every stub takes.
constexpr std::size_t DefaultPacketSize = 400;

// When a wait that starts now ends: the link's time-out, or its end if that
// comes first.
long long DeadlineFromNow(const GdbLink& link)
{
    long long deadline = MonotonicMs() + link.timeoutMs;
    return link.endBy != 0 && link.endBy < deadline ? link.endBy : deadline;
}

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

const char* TimedOut(GdbLink& link, const char* request, long long deadline)
{
    link.failure = GdbFailure::TimedOut;
    if (link.endBy != 0 && deadline == link.endBy)
        return LinkFault(link, "not done within the %d seconds a run may hold the guest (at %.40s)", link.endBySeconds,
                      request);
    int seconds = (link.timeoutMs + 999) / 1000;
    return LinkFault(link, "no answer within %d second%s (to %.40s): another debugger may be attached, or the emulator be "
                        "stopped",
                  seconds, seconds == 1 ? "" : "s", request);
}

const char* Lost(GdbLink& link, int error)
{
    return LinkFault(link, "connection lost (%s)", std::strerror(error));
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
                return TimedOut(link, request, deadline);
            continue;
        }
        return Lost(link, errno);
    }
    return nullptr;
}

// Drops what the stub sent and the link has not taken: whatever it is, it
// is not the answer to the request that comes next.
const char* DropInput(GdbLink& link, long long deadline, const char* request)
{
    link.inLength = 0;
    for (;;) {
        if (MonotonicMs() >= deadline)
            return TimedOut(link, request, deadline);  // a stub that never stops sending
        ssize_t n = recv(link.fd, link.in, sizeof link.in, MSG_DONTWAIT);
        if (n > 0) {
            link.bytesReceived += static_cast<unsigned long long>(n);
            continue;
        }
        if (n == 0)
            return LinkFault(link, "connection lost (closed by the other end)");
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return nullptr;
        if (errno != EINTR)
            return Lost(link, errno);
    }
}

const char* NotAStub(GdbLink& link)
{
    link.failure = GdbFailure::Foreign;
    return LinkFault(link, "the port answers, but not as a GDB stub (a web server? QEMU's monitor? QEMU's debugger "
                        "port is the one of -gdb)");
}

// Takes the next item from the stream, reading more as needed, until the
// deadline however much the stub sends. Bytes that belong to no item are a
// fault where strict (the first request, which tells a stub from other
// servers).
const char* Receive(GdbLink& link, Scanned& item, long long deadline, const char* request, bool strict)
{
    for (;;) {
        bool full = link.inLength == sizeof link.in;
        item = ScanPacket(link.in, link.inLength, link.reply, sizeof link.reply);
        std::memmove(link.in, link.in + item.used, link.inLength - item.used);
        link.inLength -= item.used;
        if (strict && item.noise > 0)
            return NotAStub(link);
        if (item.kind != Scan::Incomplete || full) {
            if (item.kind == Scan::Incomplete)
                item.kind = Scan::Malformed;  // cannot happen: a frame is refused before the buffer fills
            if (item.kind == Scan::Packet || item.kind == Scan::Notification)
                link.replyLength = item.length;
            return nullptr;
        }
        if (MonotonicMs() >= deadline)
            return TimedOut(link, request, deadline);
        ssize_t n = recv(link.fd, link.in + link.inLength, sizeof link.in - link.inLength, 0);
        if (n > 0) {
            link.bytesReceived += static_cast<unsigned long long>(n);
            link.inLength += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return LinkFault(link, "connection lost (closed by the other end)");
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!WaitFor(link, POLLIN, deadline))
                return TimedOut(link, request, deadline);
        } else if (errno != EINTR) {
            return Lost(link, errno);
        }
    }
}

// Sends request and waits for its reply, which is then in link.reply; what
// came before the request is dropped. The stub's own packets (stop replies,
// console output, notifications) are passed over, unless a stop reply is
// what the request asks for; each item passed over counts against the
// deadline as well.
const char* Exchange(GdbLink& link, const char* request, bool stopReplyWanted = false, bool strict = false)
{
    char frame[2 * MaxTransfer + 64];
    std::size_t length = FramePacket(request, std::strlen(request), frame, sizeof frame);
    if (length == 0)
        return LinkFault(link, "request too long (%.40s)", request);
    long long deadline = DeadlineFromNow(link);
    ++link.requests;
    link.failure = GdbFailure::None;
    // What came before the first request is kept: it tells a stub (QEMU's
    // stop reply on attach) from another server (a greeting).
    const char* fault = strict ? nullptr : DropInput(link, deadline, request);
    if (fault == nullptr)
        fault = Send(link, frame, length, deadline, request);
    int retries = 0;
    while (fault == nullptr) {
        Scanned item;
        if ((fault = Receive(link, item, deadline, request, strict)) != nullptr)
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
                return LinkFault(link, "the stub refused the request %.40s", request);
            fault = Send(link, frame, length, deadline, request);
            break;
        case Scan::BadChecksum:
            if (!link.acknowledging || ++retries > MaxRetries)
                return LinkFault(link, "a reply with a wrong checksum (to %.40s)", request);
            fault = Send(link, "-", 1, deadline, request);  // asks for it again
            break;
        case Scan::Malformed:
            if (strict)
                return NotAStub(link);
            return LinkFault(link, "a malformed reply (to %.40s)", request);
        default:
            break;  // an acknowledgement, a notification
        }
    }
    return fault;
}

// The fault of a reply that is not the success the request wanted. An error
// reply is the stub's refusal: the link is still in step. An error with a
// text ("E.text") gives its text, as far as it is printable.
const char* ReplyFault(GdbLink& link, Reply reply, unsigned code, const char* request)
{
    switch (reply) {
    case Reply::Error:
        link.failure = GdbFailure::Refused;
        if (link.replyLength >= 2 && link.reply[1] == '.') {
            char text[61];
            std::size_t n = 0;
            for (std::size_t i = 2; i < link.replyLength && n < sizeof text - 1; ++i)
                text[n++] = link.reply[i] >= 0x20 && link.reply[i] < 0x7F ? static_cast<char>(link.reply[i]) : '?';
            text[n] = '\0';
            return LinkFault(link, "error reply \"E.%s\" to %.40s", text, request);
        }
        return LinkFault(link, "error reply E%02X to %.40s", code & 0xFF, request);
    case Reply::Empty:
        link.failure = GdbFailure::Refused;
        return LinkFault(link, "the stub does not know the request %.40s", request);
    default:
        link.failure = GdbFailure::Broken;
        return LinkFault(link, "a malformed reply (to %.40s)", request);
    }
}

const char* ConnectTo(GdbLink& link, const sockaddr* address, socklen_t size, long long deadline, const char* hint)
{
    link.fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (link.fd < 0)
        return LinkFault(link, "cannot connect: %s", std::strerror(errno));
    int r = connect(link.fd, address, size);
    if (r != 0 && (errno == EINPROGRESS || errno == EAGAIN)) {
        if (!WaitFor(link, POLLOUT, deadline)) {
            GdbClose(link);
            return TimedOut(link, "connect", deadline);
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
            return LinkFault(link, "cannot connect: %s (nothing listening there; %s)", std::strerror(error), hint);
        return LinkFault(link, "cannot connect: %s", std::strerror(error));
    }
    if (address->sa_family != AF_UNIX) {
        int on = 1;  // requests are small and each waits for its reply
        setsockopt(link.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return nullptr;
}

// A Unix socket: a path with a '/', or one without a ':' (QEMU's "unix:NAME"
// takes a name in its own directory the same way).
bool IsSocketPath(const char* address)
{
    return std::strchr(address, '/') != nullptr || std::strchr(address, ':') == nullptr;
}

// A host without its port ("127.0.0.1", "localhost"), not a socket's name.
bool IsPortlessHost(const char* address)
{
    if (std::strcmp(address, "localhost") == 0)
        return true;
    for (const char* p = address; *p != '\0'; ++p)
        if ((*p < '0' || *p > '9') && *p != '.')
            return false;
    return true;
}

// Names are not looked up: the system's resolver, linked into a static
// program, needs the very C library it was built with at run time, and may
// take far longer than the bound of a reply. A stub listens on a numeric
// address or on localhost, which is taken as 127.0.0.1 and then ::1.
const char* Connect(GdbLink& link, const char* address, long long deadline)
{
    char hint[160];
    if (IsSocketPath(address) && std::strchr(address, '/') == nullptr && IsPortlessHost(address))
        return LinkFault(link, "not HOST:PORT or the path of a socket");
    if (IsSocketPath(address)) {
        sockaddr_un un = {};
        un.sun_family = AF_UNIX;
        if (std::strlen(address) >= sizeof un.sun_path)
            return LinkFault(link, "socket path too long");
        std::strcpy(un.sun_path, address);
        snprintf(hint, sizeof hint, "QEMU listens there after -gdb unix:%.60s,server=on,wait=off", address);
        return ConnectTo(link, reinterpret_cast<sockaddr*>(&un), sizeof un, deadline, hint);
    }
    // HOST:PORT, the host in brackets when it is an IPv6 address.
    const char* colon = std::strrchr(address, ':');
    if (colon[1] == '\0')
        return LinkFault(link, "not HOST:PORT or the path of a socket");
    char host[256];
    std::size_t hostLength = static_cast<std::size_t>(colon - address);
    const char* hostStart = address;
    if (address[0] == '[' && hostLength >= 2 && colon[-1] == ']') {
        ++hostStart;
        hostLength -= 2;
    }
    if (hostLength >= sizeof host)
        return LinkFault(link, "not HOST:PORT or the path of a socket");
    std::memcpy(host, hostStart, hostLength);
    host[hostLength] = '\0';
    const char* port = colon + 1;
    long number = 0;
    for (const char* p = port; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || (number = number * 10 + (*p - '0')) > 65535)
            return LinkFault(link, "not a port number: %s", port);
    }
    if (number == 0)
        return LinkFault(link, "not a port number: %s", port);
    snprintf(hint, sizeof hint, "QEMU listens there after -gdb tcp::%ld, or gdbserver tcp::%ld in its monitor", number,
             number);
    sockaddr_in in4 = {};
    in4.sin_family = AF_INET;
    in4.sin_port = htons(static_cast<std::uint16_t>(number));
    sockaddr_in6 in6 = {};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<std::uint16_t>(number));
    if (host[0] == '\0' || std::strcmp(host, "localhost") == 0) {
        in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const char* fault = ConnectTo(link, reinterpret_cast<sockaddr*>(&in4), sizeof in4, deadline, hint);
        if (fault == nullptr || link.failure == GdbFailure::TimedOut)
            return fault;
        char first[sizeof Fault];
        std::strcpy(first, fault);
        in6.sin6_addr = in6addr_loopback;
        if (ConnectTo(link, reinterpret_cast<sockaddr*>(&in6), sizeof in6, deadline, hint) == nullptr)
            return nullptr;
        return LinkFault(link, "%s", first);  // the IPv4 one, as for 127.0.0.1
    }
    if (inet_pton(AF_INET, host, &in4.sin_addr) == 1)
        return ConnectTo(link, reinterpret_cast<sockaddr*>(&in4), sizeof in4, deadline, hint);
    if (inet_pton(AF_INET6, host, &in6.sin6_addr) == 1)
        return ConnectTo(link, reinterpret_cast<sockaddr*>(&in6), sizeof in6, deadline, hint);
    return LinkFault(link, "cannot find host %s: names are not looked up; give a numeric address (127.0.0.1, [::1]) or "
                        "localhost",
                  host);
}

}  // namespace

const char* GdbOpen(GdbLink& link, const char* address)
{
    link.inLength = 0;
    link.acknowledging = true;
    link.physical = link.resetMode = false;
    link.pid = 0;
    link.featuresKnown = false;
    link.failure = GdbFailure::None;
    if (const char* fault = Connect(link, address, DeadlineFromNow(link)))
        return fault;
    const char* fault = Exchange(link, "qSupported", false, true);
    if (fault != nullptr)
        return fault;
    link.featuresKnown = true;
    std::size_t packetSize = OfferedPacketSize(link.reply, link.replyLength);
    if (packetSize == 0)
        packetSize = DefaultPacketSize;
    link.maxRead = packetSize / 2 < MaxTransfer ? packetSize / 2 : MaxTransfer;
    if (link.maxRead == 0)
        link.maxRead = 1;
    bool multiprocess = OffersFeature(link.reply, link.replyLength, "multiprocess");
    unsigned code;
    if (OffersFeature(link.reply, link.replyLength, "QStartNoAckMode")) {
        if ((fault = Exchange(link, "QStartNoAckMode")) != nullptr)
            return fault;
        if (ParseOkReply(link.reply, link.replyLength, code) == Reply::Ok)
            link.acknowledging = false;
    }
    // Why the target stopped: the stub's answer says it has stopped, and,
    // where it speaks of processes (as a debugger before may have asked it
    // to: QEMU keeps that), names the one the target is. This client does not
    // ask for it, so that the stub is left as it was found.
    if ((fault = Exchange(link, "?", true)) != nullptr)
        return fault;
    unsigned stoppedPid = 0;
    for (std::size_t i = 0; i + 7 < link.replyLength && stoppedPid == 0; ++i)
        if (std::memcmp(link.reply + i, "thread:", 7) == 0)
            stoppedPid = ProcessOfThread(link.reply + i + 7, link.replyLength - i - 7);
    if (multiprocess) {
        if ((fault = Exchange(link, "qC")) != nullptr)
            return fault;
        if (link.replyLength > 2 && link.reply[0] == 'Q' && link.reply[1] == 'C')
            link.pid = ProcessOfThread(link.reply + 2, link.replyLength - 2);
        if (link.pid == 0)
            link.pid = stoppedPid;
    }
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
            return ReplyFault(link, r, code, request);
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
        return LinkFault(link, "write too long");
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
    return r == Reply::Ok ? nullptr : ReplyFault(link, r, code, request);
}

namespace {

constexpr char ModeReset[] = "Qqemu.PhyMemMode:0";

// "D", or "D;PID" for a stub that speaks of processes.
std::size_t DetachRequest(const GdbLink& link, char (&out)[16])
{
    std::size_t n = 0;
    out[n++] = 'D';
    if (link.pid != 0) {
        out[n++] = ';';
        int shift = 28;
        while (shift > 0 && (link.pid >> shift & 15) == 0)
            shift -= 4;
        for (; shift >= 0; shift -= 4)
            out[n++] = "0123456789abcdef"[link.pid >> shift & 15];
    }
    out[n] = '\0';
    return n;
}

}  // namespace

std::size_t GdbFarewell(const GdbLink& link, char* out, std::size_t capacity)
{
    if (link.failure == GdbFailure::Foreign)
        return 0;
    std::size_t n = 0;
    if (link.resetMode)
        n = FramePacket(ModeReset, sizeof ModeReset - 1, out, capacity);
    char detach[16];
    std::size_t length = DetachRequest(link, detach);
    std::size_t framed = FramePacket(detach, length, out + n, capacity - n);
    if (framed == 0)
        return 0;
    n += framed;
    // Before the stub has said whether it speaks of processes, both forms:
    // a stub that does refuses the bare one, and QEMU numbers its one
    // process 1.
    static constexpr char FirstProcess[] = "D;1";
    if (!link.featuresKnown) {
        framed = FramePacket(FirstProcess, sizeof FirstProcess - 1, out + n, capacity - n);
        n = framed == 0 ? n : n + framed;
    }
    return n;
}

const char* GdbDetach(GdbLink& link)
{
    const char* fault = nullptr;
    char kept[sizeof Fault];
    if (link.resetMode) {
        link.resetMode = false;
        unsigned code;
        fault = Exchange(link, ModeReset);
        Reply r = fault == nullptr ? ParseOkReply(link.reply, link.replyLength, code) : Reply::Ok;
        if (r != Reply::Ok)
            fault = ReplyFault(link, r, code, ModeReset);
        if (fault != nullptr) {
            std::strcpy(kept, fault);
            fault = kept;
        }
    }
    if (fault != nullptr && link.failure == GdbFailure::TimedOut) {
        // The stub may still take it when it goes on (an emulator stopped
        // for a while): sent, not waited for.
        GdbDetachAtOnce(link);
        return LinkFault(link, "%s; the detach was sent unanswered: the guest may be left stopped", kept);
    }
    char detach[16];
    DetachRequest(link, detach);
    const char* detachFault = Exchange(link, detach);
    unsigned code;
    if (detachFault == nullptr) {
        Reply r = ParseOkReply(link.reply, link.replyLength, code);
        if (r != Reply::Ok)
            detachFault = ReplyFault(link, r, code, detach);
    }
    GdbClose(link);
    if (detachFault != nullptr) {
        if (fault != nullptr)
            return LinkFault(link, "%s; the detach failed too: the guest may be left stopped", kept);
        std::strcpy(kept, detachFault);
        return LinkFault(link, "%s: the guest may be left stopped", kept);
    }
    if (fault != nullptr)
        return LinkFault(link, "%s: the stub was left in physical memory mode", kept);
    return nullptr;
}

void GdbDetachAtOnce(GdbLink& link)
{
    if (link.fd >= 0) {
        char farewell[64];
        std::size_t n = GdbFarewell(link, farewell, sizeof farewell);
        if (n > 0 && send(link.fd, farewell, n, MSG_NOSIGNAL | MSG_DONTWAIT) > 0)
            link.bytesSent += n;
        link.resetMode = false;
    }
    GdbClose(link);
}

void GdbClose(GdbLink& link)
{
    if (link.fd >= 0)
        close(link.fd);
    link.fd = -1;
    link.inLength = 0;
}
