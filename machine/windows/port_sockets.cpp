// The debugger port's socket calls on Windows (machine/common/port_platform.h),
// through Winsock. A Unix socket (gdb:PATH) is served where the system has
// them (AF_UNIX, Windows 10 from 1803 on); elsewhere its connect is refused
// with a message that says so. Each send is made under a lock that the
// console's handler takes too: Ctrl-C comes on a thread of its own, and its
// farewell must not cut into a packet half sent. The same guard serves an
// image machine's patch run, whose farewell puts vectors back.
// SPDX-License-Identifier: MIT
#include <winsock2.h>
#include <ws2tcpip.h>
#include <afunix.h>

#include <cstring>

#include "machine/common/port_platform.h"
#include "machine/common/system_address.h"
#include "machine/windows/platform.h"

namespace {

bool GuardReady;
CRITICAL_SECTION SendLock;
HANDLE MainThread;  // the run's own thread, which the guard stops
void (*volatile Farewell)();
bool Started;

// What the guard needs; an image machine's run needs no Winsock.
void PrepareGuard()
{
    if (GuardReady)
        return;
    InitializeCriticalSection(&SendLock);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &MainThread,
                    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0);
    GuardReady = true;
}

void Start()
{
    if (Started)
        return;
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    PrepareGuard();
    Started = true;
}

// Takes the lock and keeps it, so that the run sends nothing after the
// farewell, and stops the run's thread, so that it writes no vector after it
// either (a thread's suspension is complete once its context can be read);
// then calls the farewell the guard holds then, and leaves the event to the
// next handler, the system's, which ends the process.
BOOL WINAPI OnEnding(DWORD)
{
    EnterCriticalSection(&SendLock);
    if (MainThread != nullptr && SuspendThread(MainThread) != static_cast<DWORD>(-1)) {
        CONTEXT context = {};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(MainThread, &context);
    }
    if (void (*farewell)() = Farewell)
        farewell();
    return FALSE;
}

}  // namespace

bool ParseNumericHost(const char* text, SocketAddress& address)
{
    Start();
    return ParseNumericHostWith(inet_pton, text, address, AF_INET, AF_INET6);
}

Socket SocketConnect(const SocketAddress& address, bool& pending, int& error)
{
    Start();
    sockaddr_storage storage = {};
    auto size = static_cast<int>(
        ToSystemAddress<sockaddr_un, sockaddr_in, sockaddr_in6>(address, &storage, AF_UNIX, AF_INET, AF_INET6));
    auto* any = reinterpret_cast<sockaddr*>(&storage);
    // Not inherited by any program the run might start.
    SOCKET s = WSASocketW(any->sa_family, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        error = WSAGetLastError();
        return NoSocket;
    }
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    pending = false;
    error = 0;
    if (connect(s, any, size) != 0) {
        int e = WSAGetLastError();
        if (e == WSAEWOULDBLOCK || e == WSAEINPROGRESS)
            pending = true;
        else
            error = e;
    }
    if (address.family != SocketAddress::Family::Local) {
        BOOL noDelay = TRUE;  // requests are small and each waits for its reply
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    }
    return static_cast<Socket>(s);
}

int SocketConnectError(Socket socket)
{
    int error = 0;
    int n = sizeof error;
    getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &n);
    return error;
}

// select, not WSAPoll: a connect that fails is reported among the
// exceptions at once, where WSAPoll of older systems waits out the time.
bool SocketWait(Socket socket, bool forWriting, long long ms)
{
    fd_set ready, failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(static_cast<SOCKET>(socket), &ready);
    FD_SET(static_cast<SOCKET>(socket), &failed);
    timeval wait = {static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
    int n = select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, &failed, &wait);
    return n != 0;  // ready, failed, or an error that the next call reports
}

SocketIo SocketSend(Socket socket, const void* data, std::size_t length, std::size_t& sent, int& error)
{
    Start();
    EnterCriticalSection(&SendLock);
    int n = send(static_cast<SOCKET>(socket), static_cast<const char*>(data), static_cast<int>(length), 0);
    error = n < 0 ? WSAGetLastError() : 0;
    LeaveCriticalSection(&SendLock);
    if (n >= 0) {
        sent = static_cast<std::size_t>(n);
        return SocketIo::Done;
    }
    return error == WSAEWOULDBLOCK ? SocketIo::WouldBlock : SocketIo::Failed;
}

SocketIo SocketReceive(Socket socket, void* buffer, std::size_t length, std::size_t& got, int& error)
{
    int n = recv(static_cast<SOCKET>(socket), static_cast<char*>(buffer), static_cast<int>(length), 0);
    if (n > 0) {
        got = static_cast<std::size_t>(n);
        return SocketIo::Done;
    }
    if (n == 0)
        return SocketIo::Closed;
    error = WSAGetLastError();
    return error == WSAEWOULDBLOCK ? SocketIo::WouldBlock : SocketIo::Failed;
}

void SocketClose(Socket socket) { closesocket(static_cast<SOCKET>(socket)); }

// The errors a user meets, in the Linux program's words, so that both
// programs say the same; any other in the system's own.
const char* SocketErrorText(int error)
{
    switch (error) {
    case WSAECONNREFUSED:
        return "Connection refused";
    case WSAECONNRESET:
        return "Connection reset by peer";
    case WSAECONNABORTED:
        return "Software caused connection abort";
    case WSAETIMEDOUT:
        return "Connection timed out";
    case WSAENETUNREACH:
        return "Network is unreachable";
    case WSAEHOSTUNREACH:
        return "No route to host";
    case WSAEADDRNOTAVAIL:
        return "Cannot assign requested address";
    case WSAEAFNOSUPPORT:
    case WSAEPROTONOSUPPORT:
    case WSAESOCKTNOSUPPORT:
        return "this system has no such sockets (Unix sockets need Windows 10 1803 or later; give gdb:HOST:PORT)";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return "No such file or directory";
    default:
        return SystemMessage(static_cast<DWORD>(error));
    }
}

bool NothingListening(int error)
{
    return error == WSAECONNREFUSED || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void GuardEnding(void (*farewell)())
{
    PrepareGuard();
    Farewell = farewell;
    SetConsoleCtrlHandler(OnEnding, TRUE);
}

void UnguardEnding()
{
    SetConsoleCtrlHandler(OnEnding, FALSE);
    Farewell = nullptr;
}
