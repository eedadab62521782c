// The packets of the GDB remote serial protocol: framing and decoding.
// SPDX-License-Identifier: MIT
#include "machine/host/gdb_packet.h"

#include <cstring>

namespace {

// Both letter cases are accepted. The -1 for anything else lets callers test the byte and take its
// value with one call.
int HexDigit(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A repeat count is sent as the count plus 29, so that it is printable.
constexpr std::uint8_t RunBias = 29;

// Decodes the raw bytes between '$' and '#'; false when they cannot be a
// payload or do not fit.
bool Decode(const std::uint8_t* raw, std::size_t n, std::uint8_t* out, std::size_t capacity, std::size_t& length)
{
    // MaxPayload caps the payload even when the caller's buffer is larger.
    if (capacity > MaxPayload)
        capacity = MaxPayload;
    length = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t c = raw[i];
        // An escaped byte follows '}' with bit 0x20 flipped: '}' and 0x03 give '#'. A '}' as the
        // last raw byte has nothing to escape, so the packet is refused.
        if (c == '}') {
            if (++i == n || length == capacity)
                return false;
            out[length++] = raw[i] ^ 0x20;
        } else if (c == '*') {
            // The byte before is repeated count more times.
            if (length == 0 || ++i == n || raw[i] < RunBias)
                return false;
            // In "0* " the space is 32, so 32 - 29 = 3 more zeros follow the first: four in all.
            std::size_t count = raw[i] - RunBias;
            // length never exceeds capacity, so this subtraction cannot wrap, and the fill below
            // stays inside out.
            if (count > capacity - length)
                return false;
            std::memset(out + length, out[length - 1], count);
            length += count;
        } else {
            if (length == capacity)
                return false;
            out[length++] = c;
        }
    }
    return true;
}

bool IsHex(const std::uint8_t* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (HexDigit(p[i]) < 0)
            return false;
    return true;
}

// "Exx" (two hex digits) or "E." followed by a text: an error reply.
bool IsErrorReply(const std::uint8_t* payload, std::size_t length, unsigned& code)
{
    // The text form carries no number, so code is 0. Neither form can be taken for memory data:
    // '.' is no hex digit, and "Exx" has an odd length.
    if (length >= 2 && payload[0] == 'E' && payload[1] == '.') {
        code = 0;
        return true;
    }
    if (length != 3 || payload[0] != 'E' || !IsHex(payload + 1, 2))
        return false;
    code = static_cast<unsigned>(HexDigit(payload[1]) << 4 | HexDigit(payload[2]));
    return true;
}

}  // namespace

void PutHexByte(std::uint8_t b, char* out)
{
    static constexpr char Digits[] = "0123456789abcdef";
    out[0] = Digits[b >> 4];
    out[1] = Digits[b & 15];
}

namespace {

// The item that starts at in[start], a '$', '%', '+' or '-'.
Scanned ScanFrom(const std::uint8_t* in, std::size_t n, std::size_t start, std::uint8_t* payload, std::size_t capacity)
{
    if (in[start] == '+')
        return {Scan::Ack, start + 1, 0, 0};
    if (in[start] == '-')
        return {Scan::Nak, start + 1, 0, 0};
    // end stops at '#' or at n. The second value of each result is the position in the input where
    // the next scan goes on.
    std::size_t end = start + 1;
    while (end < n && in[end] != '#') {
        // A new start inside a packet: the one before it was cut off.
        if (in[end] == '$')
            return {Scan::Malformed, end, 0, 0};
        ++end;
    }
    // This comes before the test for a missing end, so a packet that never ends is refused once it
    // is too long, instead of being waited for without limit.
    if (end - start > MaxFrame)
        return {Scan::Malformed, end, 0, 0};
    // Both checksum digits must have arrived; this also catches a missing '#', where end is n. The
    // position stays at start, so the item is scanned again whole when more bytes are in.
    if (end + 2 >= n)
        return {Scan::Incomplete, start, 0, 0};
    int high = HexDigit(in[end + 1]), low = HexDigit(in[end + 2]);
    std::size_t used = end + 3;
    if (high < 0 || low < 0)
        return {Scan::Malformed, used, 0, 0};
    // The checksum is the sum modulo 256 of the bytes as sent, before escapes and repeats are
    // undone: "$OK#9a" has 0x4F + 0x4B = 0x9A.
    std::uint8_t sum = 0;
    for (std::size_t i = start + 1; i < end; ++i)
        sum = static_cast<std::uint8_t>(sum + in[i]);
    if (sum != (high << 4 | low))
        return {Scan::BadChecksum, used, 0, 0};
    std::size_t length = 0;
    if (!Decode(in + start + 1, end - start - 1, payload, capacity, length))
        return {Scan::Malformed, used, 0, 0};
    return {in[start] == '$' ? Scan::Packet : Scan::Notification, used, length, 0};
}

}  // namespace

Scanned ScanPacket(const std::uint8_t* in, std::size_t n, std::uint8_t* payload, std::size_t capacity)
{
    std::size_t start = 0;
    while (start < n && in[start] != '$' && in[start] != '%' && in[start] != '+' && in[start] != '-')
        ++start;
    // Without a start character all n bytes are noise and can be dropped.
    if (start == n)
        return {Scan::Incomplete, n, 0, n};
    Scanned item = ScanFrom(in, n, start, payload, capacity);
    item.noise = start;
    return item;
}

// Returns the frame's length, or 0 when it does not fit; out may then hold a cut-off frame. No
// terminating zero is added. An empty payload gives "$#00".
std::size_t FramePacket(const char* payload, std::size_t length, char* out, std::size_t capacity)
{
    std::size_t k = 0;
    std::uint8_t sum = 0;
    // Counts past capacity without storing, so that one test at the end finds any overflow.
    auto put = [&](char c) {
        if (k < capacity)
            out[k] = c;
        ++k;
    };
    put('$');
    for (std::size_t i = 0; i < length; ++i) {
        char c = payload[i];
        // These four have a meaning in the framing, so they go out escaped, and the checksum
        // covers the escaped form: '#' is sent as 0x7D 0x03 and adds 0x80.
        if (c == '$' || c == '#' || c == '}' || c == '*') {
            put('}');
            sum = static_cast<std::uint8_t>(sum + '}');
            c = static_cast<char>(c ^ 0x20);
        }
        put(c);
        sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(c));
    }
    put('#');
    char checksum[2];
    PutHexByte(sum, checksum);
    put(checksum[0]);
    put(checksum[1]);
    return k <= capacity ? k : 0;
}

bool IsStopReply(const std::uint8_t* payload, std::size_t length)
{
    if (length == 0)
        return false;
    switch (payload[0]) {
    case 'S':
    case 'T':
    case 'W':
    case 'X':
        // More may follow the two digits, as the register pairs do in a 'T' reply.
        return length >= 3 && IsHex(payload + 1, 2);
    case 'O':
        // Text comes as hex pairs after the 'O', so the length is odd; that keeps "OK" from being
        // taken for one.
        return length % 2 == 1 && IsHex(payload + 1, length - 1);
    default:
        return false;
    }
}

// A reply shorter than wanted is still Ok, so the caller has to look at got. "0f1e" gives the
// bytes 0x0F and 0x1E, and got is 2.
Reply ParseMemoryReply(const std::uint8_t* payload, std::size_t length, std::uint8_t* out, std::size_t wanted,
                       std::size_t& got, unsigned& code)
{
    got = 0;
    code = 0;
    if (length == 0)
        return Reply::Empty;
    if (IsErrorReply(payload, length, code))
        return Reply::Error;
    // The whole reply is checked before the first byte is stored, so a malformed one leaves out
    // untouched.
    if (length % 2 != 0 || length / 2 > wanted || !IsHex(payload, length))
        return Reply::Malformed;
    for (std::size_t i = 0; i < length; i += 2)
        out[got++] = static_cast<std::uint8_t>(HexDigit(payload[i]) << 4 | HexDigit(payload[i + 1]));
    return Reply::Ok;
}

Reply ParseOkReply(const std::uint8_t* payload, std::size_t length, unsigned& code)
{
    code = 0;
    if (length == 0)
        return Reply::Empty;
    if (length == 2 && payload[0] == 'O' && payload[1] == 'K')
        return Reply::Ok;
    return IsErrorReply(payload, length, code) ? Reply::Error : Reply::Malformed;
}

// Reads the hex process number of a thread id such as "p1.2", which gives 1. The result is 0 where
// there is no such prefix.
unsigned ProcessOfThread(const std::uint8_t* payload, std::size_t length)
{
    if (length < 2 || payload[0] != 'p')
        return 0;
    unsigned pid = 0;
    std::size_t i = 1;
    // At most eight digits are taken, so pid fits 32 bits; a ninth digit stands where the '.' must
    // be and makes the result 0.
    for (; i < length && i <= 8 && HexDigit(payload[i]) >= 0; ++i)
        pid = pid << 4 | static_cast<unsigned>(HexDigit(payload[i]));
    return i > 1 && i < length && payload[i] == '.' ? pid : 0;
}

bool OffersFeature(const std::uint8_t* payload, std::size_t length, const char* feature)
{
    std::size_t want = std::strlen(feature);
    for (std::size_t i = 0; i < length;) {
        std::size_t j = i;
        while (j < length && payload[j] != ';')
            ++j;
        // The length must match exactly, so a longer name that begins with feature does not count,
        // nor does an entry that ends in '-'.
        if (j - i == want + 1 && std::memcmp(payload + i, feature, want) == 0 && payload[j - 1] == '+')
            return true;
        i = j + 1;
    }
    return false;
}

// The value is hexadecimal: "PacketSize=1000" gives 4096. The result is 0 when no entry has one to
// eight valid digits.
std::size_t OfferedPacketSize(const std::uint8_t* payload, std::size_t length)
{
    constexpr char Name[] = "PacketSize=";
    constexpr std::size_t NameLength = sizeof Name - 1;
    for (std::size_t i = 0; i < length;) {
        std::size_t j = i;
        while (j < length && payload[j] != ';')
            ++j;
        if (j - i > NameLength && j - i <= NameLength + 8 && std::memcmp(payload + i, Name, NameLength) == 0 &&
            IsHex(payload + i + NameLength, j - i - NameLength)) {
            std::size_t size = 0;
            for (std::size_t k = i + NameLength; k < j; ++k)
                size = size << 4 | static_cast<std::size_t>(HexDigit(payload[k]));
            return size;
        }
        i = j + 1;
    }
    return 0;
}
