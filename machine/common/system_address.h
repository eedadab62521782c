// A SocketAddress in the system's own form, written once for every platform
// whose sockets are BSD sockets (POSIX and Winsock name the structures and
// their fields alike, in headers of their own): templates that each
// platform's port_sockets.cpp instantiates with its structures.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/common/port_platform.h"

// The address in out (room for the system's sockaddr_storage): its size.
// Un, In4 and In6 are sockaddr_un, sockaddr_in and sockaddr_in6; the
// families AF_UNIX, AF_INET and AF_INET6.
template <class Un, class In4, class In6>
std::size_t ToSystemAddress(const SocketAddress& address, void* out, int unixFamily, int inet4Family, int inet6Family)
{
    // The port in network order, whatever the host's.
    const std::uint8_t port[2] = {static_cast<std::uint8_t>(address.port >> 8), static_cast<std::uint8_t>(address.port)};
    if (address.family == SocketAddress::Family::Local) {
        static_assert(sizeof Un::sun_path == SocketPathSize);
        Un un = {};
        un.sun_family = static_cast<decltype(un.sun_family)>(unixFamily);
        std::strcpy(un.sun_path, address.path);  // its length checked by the caller
        std::memcpy(out, &un, sizeof un);
        return sizeof un;
    }
    if (address.family == SocketAddress::Family::Inet4) {
        In4 in4 = {};
        in4.sin_family = static_cast<decltype(in4.sin_family)>(inet4Family);
        std::memcpy(&in4.sin_port, port, sizeof port);
        std::memcpy(&in4.sin_addr, address.host, 4);
        std::memcpy(out, &in4, sizeof in4);
        return sizeof in4;
    }
    In6 in6 = {};
    in6.sin6_family = static_cast<decltype(in6.sin6_family)>(inet6Family);
    std::memcpy(&in6.sin6_port, port, sizeof port);
    std::memcpy(&in6.sin6_addr, address.host, 16);
    std::memcpy(out, &in6, sizeof in6);
    return sizeof in6;
}

// The numeric host as an address, through the system's inet_pton (which
// takes the families AF_INET and AF_INET6); false when it is neither.
template <class Parse>
bool ParseNumericHostWith(Parse parse, const char* text, SocketAddress& address, int inet4Family, int inet6Family)
{
    address = SocketAddress{};
    if (parse(inet4Family, text, address.host) == 1)
        return true;
    address.family = SocketAddress::Family::Inet6;
    return parse(inet6Family, text, address.host) == 1;
}
