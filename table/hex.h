// Hexadecimal digits both ways: numbers to fixed-width digit texts, and digit
// texts to numbers in 32-bit arithmetic that wraps.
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
// Appends a far pointer as "ssss:oooo": segment and offset, 4 digits each.
void AppendFarPointer(Text& t, std::uint16_t segment, std::uint16_t offset);

// base to the power count, keeping the low 32 bits of every product.
std::uint32_t Power(std::uint16_t base, std::uint16_t count);

// The value of a text of hexadecimal digits modulo 2^32, as a signed number.
// Any character that is not a digit makes the whole result 0.
std::int32_t HexToLong(std::string_view text);
