// Hexadecimal digits both ways: numbers to digit texts and digit texts to numbers.
// SPDX-License-Identifier: MIT
#include "table/hex.h"

namespace {

constexpr char HexDigitChars[] = "0123456789ABCDEF";

constexpr HexDigitTable MakeHexDigitValues()
{
    HexDigitTable t{};
    for (int c = 0; c < 256; ++c)
        t.value[c] = NotHexDigit;
    for (int c = '0'; c <= '9'; ++c)
        t.value[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) {
        t.value[c] = static_cast<std::uint8_t>(c - 'A' + 10);
        t.value[c - 'A' + 'a'] = static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return t;
}

// The two digits of every byte value: a byte's digits are one lookup and one
// two-character move. Built into the program image.
struct HexPairTable {
    char pair[256][2];
};

constexpr HexPairTable MakeHexPairs()
{
    HexPairTable t{};
    for (int b = 0; b < 256; ++b) {
        t.pair[b][0] = HexDigitChars[b >> 4];
        t.pair[b][1] = HexDigitChars[b & 0xF];
    }
    return t;
}

constexpr HexPairTable HexPairs = MakeHexPairs();

// PutHexDigits, compiled into the appends below (a call each would cost as
// much as the digits).
[[gnu::always_inline]] inline void PutHex(char* p, std::uint32_t v, std::size_t n)
{
    while (n > 0) {
        n -= 2;
        __builtin_memcpy(p + n, HexPairs.pair[v & 0xFF], 2);
        v >>= 8;
    }
}


// The n low hexadecimal digits of v appended to t: in place when they fit
// (nearly always), else cut like any append.
void AppendHex(Text& t, std::uint32_t v, std::size_t n)
{
    if (t.Size() + n <= Text::Capacity) {
        PutHex(t.chars + t.Size(), v, n);
        t.length = static_cast<std::uint8_t>(t.length + n);
        return;
    }
    char digits[8];
    PutHex(digits, v, n);
    t += std::string_view(digits, n);
}

}  // namespace

void PutHexDigits(char* p, std::uint32_t v, std::size_t n) { PutHex(p, v, n); }

// Built into the program image.
constexpr HexDigitTable HexDigitValues = MakeHexDigitValues();

Text HexWord(std::uint16_t w)
{
    Text t;
    AppendHex(t, w, 4);
    return t;
}

Text HexByte(std::uint8_t b)
{
    Text t;
    AppendHex(t, b, 2);
    return t;
}

void AppendHexWord(Text& t, std::uint16_t w) { AppendHex(t, w, 4); }

void AppendHexByte(Text& t, std::uint8_t b) { AppendHex(t, b, 2); }

void AppendFarPointer(Text& t, std::uint16_t segment, std::uint16_t offset)
{
    AppendHex(t, segment, 4);
    t += ':';
    AppendHex(t, offset, 4);
}

std::uint32_t Power(std::uint16_t base, std::uint16_t count)
{
    std::uint32_t result = 1;
    while (count-- > 0)
        result *= base;
    return result;
}
