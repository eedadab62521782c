// Hexadecimal text to number, in wrapping 32-bit arithmetic.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "table/hex.h"

// Table-driven checks run HexToLong and Power on edge inputs and compare each result exactly,
// including those that wrap at 32 bits.
TEST(Hex, HexToLong)
{
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Invalid text and a true zero both expect 0; nine digits keep the low eight, since 1 * 16^8
    // is 2^32 and wraps away.
    const Case cases[] = {
        {"", 0},
        {"0", 0},
        {"FF", 255},
        {"ff", 255},
        {"fF", 255},
        {"1234", 0x1234},
        {"0000FFFF", 65535},
        {"G1", 0},
        {"1G", 0},
        {" 1", 0},
        {"1 ", 0},
        {"-1", 0},
        {"0x10", 0},
        {"FFFFFFFF", -1},
        {"80000000", -2147483647 - 1},
        {"123456789", 0x23456789},
        {"100000000", 0},
        {"X23456789", 0},  // a leading character that adds nothing still counts
        {"00000000000000000000000000000000000000000000000000000000000000000001", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HexToLong(c.text), c.value) << '"' << c.text << '"';
}

TEST(Hex, Power)
{
    struct Case {
        std::uint16_t base;
        std::uint16_t count;
        std::uint32_t value;
    };
    // A zero count gives 1 even for base 0; 10^10 less 2 * 2^32 leaves 1410065408.
    const Case cases[] = {
        {16, 0, 1}, {0, 0, 1}, {0, 3, 0}, {16, 7, 268435456}, {16, 8, 0},
        {2, 31, 0x80000000u}, {10, 10, 1410065408u}, {65535, 2, 0xFFFE0001u},
    };
    // The message names the failing pair, as the loop shares one assertion.
    for (const Case& c : cases)
        EXPECT_EQ(Power(c.base, c.count), c.value) << c.base << "^" << c.count;
}
