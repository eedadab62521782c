// The packets of the GDB remote serial protocol, without any I/O: framing,
// checking and decoding what a stub sends, and reading the few replies the
// host program asks for. Everything here takes untrusted bytes.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

// What the bytes at the start of the received stream hold.
enum class Scan {
    Incomplete,    // not yet a whole item: read more (used: the noise before it)
    Ack,           // '+'
    Nak,           // '-': the last packet sent is to be sent again
    Packet,        // $payload#cc with the right checksum
    Notification,  // %payload#cc, only sent in non-stop mode: not a reply
    BadChecksum,   // a whole packet whose checksum is wrong
    Malformed,     // bytes that cannot be a packet, or a packet too long
};

struct Scanned {
    Scan kind;
    std::size_t used;    // bytes of the stream the item took (noise before it included)
    std::size_t length;  // bytes of the decoded payload (Packet and Notification)
    std::size_t noise;   // bytes before the item that belong to no item: not a stub's
};

// A payload is decoded into at most this many bytes.
constexpr std::size_t MaxPayload = 16384;
// A packet whose '#' has not come after this many bytes is refused.
constexpr std::size_t MaxFrame = 2 * MaxPayload + 2;

// Looks at the first item of the stream in[0..n): bytes before the first '$',
// '%', '+' or '-' are line noise and skipped. A packet's payload is decoded
// (escapes "}x", run lengths "x*n") into payload, which holds capacity bytes
// (at most MaxPayload are used).
Scanned ScanPacket(const std::uint8_t* in, std::size_t n, std::uint8_t* payload, std::size_t capacity);

// The two hexadecimal digits of b, in lower case as the protocol writes
// them, at out[0] and out[1].
void PutHexByte(std::uint8_t b, char* out);

// Frames payload as "$payload#cc" into out; characters the protocol reserves
// are escaped. Returns the length, or 0 when out is too small.
std::size_t FramePacket(const char* payload, std::size_t length, char* out, std::size_t capacity);

// True for a stop reply ("S05", "T05thread:01;", "W00", "X09") and console
// output ("O" and hex digits): what a stub sends of its own when the target
// stops or runs, never the answer to a memory or set request.
bool IsStopReply(const std::uint8_t* payload, std::size_t length);

// The answer to a request, as far as the host program needs it.
enum class Reply {
    Ok,         // "OK", or the bytes of a memory read
    Error,      // "Exx" (also "E.text"): the request failed
    Empty,      // "": the stub does not know the request
    Malformed,  // anything else
};

// The reply to "m addr,len": up to wanted bytes into out, their count in got
// (a stub may give fewer than asked; none is an error). code holds an error's
// number.
Reply ParseMemoryReply(const std::uint8_t* payload, std::size_t length, std::uint8_t* out, std::size_t wanted,
                       std::size_t& got, unsigned& code);

// The reply to a request answered by "OK" (M, D, Q...).
Reply ParseOkReply(const std::uint8_t* payload, std::size_t length, unsigned& code);

// The process of a thread id written "pPID.TID" (multiprocess), at the start
// of text: from a qC reply ("QCp01.01") or a stop reply's "thread:p01.01;";
// 0 when there is none.
unsigned ProcessOfThread(const std::uint8_t* payload, std::size_t length);

// In a reply to qSupported: whether feature is offered ("name+"), and the
// PacketSize it gives (0 when none).
bool OffersFeature(const std::uint8_t* payload, std::size_t length, const char* feature);
std::size_t OfferedPacketSize(const std::uint8_t* payload, std::size_t length);
