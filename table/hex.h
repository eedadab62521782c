// Hexadecimal digits both ways: numbers to fixed-width digit texts, and digit
// texts to numbers in 32-bit arithmetic that wraps.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "table/text.h"

// Exactly 4 upper-case hexadecimal digits, most significant first.
Text HexWord(std::uint16_t w);
// Exactly 2 upper-case hexadecimal digits.
Text HexByte(std::uint8_t b);
// The same digits appended to a text, written in place: no text of their own.
void AppendHexWord(Text& t, std::uint16_t w);
void AppendHexByte(Text& t, std::uint8_t b);
// The n low hexadecimal digits of v written at p, upper case, most
// significant first; n is even (whole bytes). The one in-place writer.
void PutHexDigits(char* p, std::uint32_t v, std::size_t n);
// Appends a far pointer as "ssss:oooo": segment and offset, 4 digits each.
void AppendFarPointer(Text& t, std::uint16_t segment, std::uint16_t offset);

// base to the power count, keeping the low 32 bits of every product.
std::uint32_t Power(std::uint16_t base, std::uint16_t count);

// The value of every character code as a hexadecimal digit, NotHexDigit for a
// code that is not one.
constexpr std::uint8_t NotHexDigit = 0xFF;
struct HexDigitTable {
    std::uint8_t value[256];
};
extern const HexDigitTable HexDigitValues;

// The value of a text of hexadecimal digits modulo 2^32, as a signed number.
// Any character that is not a digit makes the whole result 0. Written here,
// to be compiled into its callers: the IVT reader calls it three times a line.
[[gnu::always_inline]] inline std::int32_t HexToLong(std::string_view text)
{
    // The value is the sum of every digit times its weight Power(16, n - 1 - i),
    // modulo 2^32. Shifting the sum four places per digit (Horner's rule) gives
    // that same sum modulo 2^32 without computing a power for every digit:
    // digits more than eight places from the right end are shifted out, just
    // as their weight 16^8 and up is 0 in 32 bits. Every character is still
    // looked at, so one non-digit anywhere gives 0.
    // A digit's value has no bit above the low four; NotHexDigit has them all,
    // so one OR of all the values tells whether every character was a digit.
    // (Both in 32 bits: no byte is widened again for every digit.)
    std::uint32_t sum = 0;
    std::uint32_t all = 0;
    for (char c : text) {
        std::uint32_t d = HexDigitValues.value[static_cast<unsigned char>(c)];
        all |= d;
        sum = (sum << 4) + d;
    }
    return all > 0xF ? 0 : static_cast<std::int32_t>(sum);
}
