// Fuzz target: the reply parser of the debugger-port client, on whatever a
// stub (or the line to it) might send.
//
// The input is a received stream. It is taken item by item as the client
// takes it; every item must use up part of the stream and stay in bounds,
// every packet found must come back the same when framed again, every
// payload read as a memory reply must be exactly the hex digits it holds, and
// the other readings of a payload must agree with it and with each other.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstring>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "check.h"
#include "machine/host/gdb_packet.h"

namespace {

std::string Bytes(const std::uint8_t* p, std::size_t n) { return Shown(std::string(reinterpret_cast<const char*>(p), n)); }

void CheckFramedAgain(const std::uint8_t* payload, std::size_t length)
{
    static char frame[2 * MaxPayload + 8];
    static std::uint8_t again[MaxPayload];
    std::size_t n = FramePacket(reinterpret_cast<const char*>(payload), length, frame, sizeof frame);
    FUZZ_CHECK(n >= length + 4, "framing " + Bytes(payload, length));
    Scanned s = ScanPacket(reinterpret_cast<const std::uint8_t*>(frame), n, again, sizeof again);
    FUZZ_CHECK(s.kind == Scan::Packet && s.used == n && s.length == length &&
                   std::string(reinterpret_cast<char*>(again), length) ==
                       std::string(reinterpret_cast<const char*>(payload), length),
               "framed again: " + Bytes(payload, length) + " -> " + std::string(frame, n));
}

void CheckMemoryReply(const std::uint8_t* payload, std::size_t length, std::size_t wanted)
{
    static std::uint8_t out[MaxPayload];
    std::size_t got = 99999;
    unsigned code = 0;
    Reply r = ParseMemoryReply(payload, length, out, wanted, got, code);
    FUZZ_CHECK(got <= wanted, "memory reply gave more than asked: " + Bytes(payload, length));
    if (r != Reply::Ok) {
        FUZZ_CHECK(got == 0, "a failed memory reply gave bytes: " + Bytes(payload, length));
        return;
    }
    // Each byte against its two digits in the payload, as the C library reads them.
    FUZZ_CHECK(got > 0 && length == 2 * got, "memory reply " + Bytes(payload, length) + " read as " +
                                                 std::to_string(got) + " bytes");
    for (std::size_t i = 0; i < got; ++i) {
        char digits[3] = {static_cast<char>(payload[2 * i]), static_cast<char>(payload[2 * i + 1]), '\0'};
        char* end = nullptr;
        unsigned long value = std::strtoul(digits, &end, 16);
        FUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(digits[0])) && end == digits + 2 && value == out[i],
                   "memory reply " + Bytes(payload, length) + ": byte " + std::to_string(i) + " read as " +
                       std::to_string(out[i]));
    }
}

// The ;-separated items of a qSupported reply, split apart here without the
// client's own loop.
std::vector<std::string> Items(const std::uint8_t* payload, std::size_t length)
{
    std::vector<std::string> items(1);
    for (std::size_t i = 0; i < length; ++i) {
        if (payload[i] == ';')
            items.emplace_back();
        else
            items.back() += static_cast<char>(payload[i]);
    }
    return items;
}

// The replies other than memory replies: a stop reply (which a stub sends of
// its own) is never taken for the answer to a request, an error code is only
// set by an error, and the features found are items of the reply.
void CheckOtherReplies(const std::uint8_t* payload, std::size_t length)
{
    static std::uint8_t out[MaxPayload];
    unsigned code = 99999;
    Reply ok = ParseOkReply(payload, length, code);
    FUZZ_CHECK(ok == Reply::Error || code == 0, "an error code without an error: " + Bytes(payload, length));
    if (IsStopReply(payload, length)) {
        std::size_t got;
        unsigned memoryCode;
        Reply memory = ParseMemoryReply(payload, length, out, MaxPayload, got, memoryCode);
        FUZZ_CHECK(ok != Reply::Ok && memory != Reply::Ok,
                   "a stop reply taken for an answer: " + Bytes(payload, length));
    }
    std::vector<std::string> items = Items(payload, length);
    bool offered = std::find(items.begin(), items.end(), "QStartNoAckMode+") != items.end();
    FUZZ_CHECK(OffersFeature(payload, length, "QStartNoAckMode") == offered,
               "QStartNoAckMode+ " + std::string(offered ? "missed" : "found") + " in " + Bytes(payload, length));
    if (std::size_t size = OfferedPacketSize(payload, length)) {
        bool named =
            std::any_of(items.begin(), items.end(), [](const std::string& i) { return i.starts_with("PacketSize="); });
        FUZZ_CHECK(named && size <= 0xFFFFFFFFu, "PacketSize " + std::to_string(size) + " from " +
                                                     Bytes(payload, length));
    }
    // A process number is read only after a "p": a reply without one has none.
    if (ProcessOfThread(payload, length) != 0)
        FUZZ_CHECK(std::memchr(payload, 'p', length) != nullptr, "a process without a p in " + Bytes(payload, length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::uint8_t payload[MaxPayload];
    // The capacity the client gives, and the bytes asked of a memory read.
    std::size_t capacity = size > 0 ? (data[0] % 8 == 0 ? 16 : MaxPayload) : MaxPayload;
    std::size_t wanted = size > 1 ? data[1] * 16u + 1 : 4;
    std::size_t at = 0;
    while (at < size) {
        Scanned s = ScanPacket(data + at, size - at, payload, capacity);
        FUZZ_CHECK(s.used <= size - at, "used past the end at " + std::to_string(at));
        // The noise (what no stub sends) is the bytes before the item, none of them a start.
        FUZZ_CHECK(s.noise <= s.used && (s.kind == Scan::Incomplete || s.noise < s.used),
                   "noise past the item at " + std::to_string(at));
        for (std::size_t i = 0; i < s.noise; ++i) {
            std::uint8_t c = data[at + i];
            FUZZ_CHECK(c != '$' && c != '%' && c != '+' && c != '-', "a start taken for noise at " + std::to_string(at));
        }
        if (s.kind == Scan::Incomplete) {
            // Only noise may be dropped from a stream that is not yet whole.
            for (std::size_t i = 0; i < s.used; ++i) {
                std::uint8_t c = data[at + i];
                FUZZ_CHECK(c != '$' && c != '%' && c != '+' && c != '-', "dropped a start: " + Bytes(data + at, s.used));
            }
            break;
        }
        FUZZ_CHECK(s.used > 0, "an item of no bytes at " + std::to_string(at));
        if (s.kind == Scan::Packet || s.kind == Scan::Notification) {
            FUZZ_CHECK(s.length <= capacity, "payload past its capacity");
            CheckFramedAgain(payload, s.length);
            CheckMemoryReply(payload, s.length, wanted);
            CheckOtherReplies(payload, s.length);
        }
        at += s.used;
    }
    return 0;
}
