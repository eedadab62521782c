// The text forms of vectors and the two vector tests.
// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string_view>

#include "fake_machine.h"
#include "machine/live_table.h"
#include "table/hex.h"
#include "table/text.h"
#include "table/vector_table.h"

TEST(TextForms, HexWordAndHexByte)
{
    struct Case {
        unsigned value;
        const char* word;
        const char* byte;
    };
    for (Case c : {Case{0x0000, "0000", "00"}, Case{0xFFFF, "FFFF", "FF"}, Case{0x0A5C, "0A5C", "5C"},
                   Case{0x000F, "000F", "0F"}, Case{0xF000, "F000", "00"}, Case{0x1234, "1234", "34"}}) {
        EXPECT_EQ(HexWord(static_cast<std::uint16_t>(c.value)).View(), c.word);
        EXPECT_EQ(HexByte(static_cast<std::uint8_t>(c.value)).View(), c.byte);
        Text appended("x");
        AppendHexWord(appended, static_cast<std::uint16_t>(c.value));
        AppendHexByte(appended, static_cast<std::uint8_t>(c.value));
        EXPECT_EQ(appended.View(), std::string("x") + c.word + c.byte);
    }
}

// The digits written in place stop at the limit like any other append.
TEST(TextForms, HexDigitsAppendedNearTheLimitAreCut)
{
    for (std::size_t room : {0, 1, 2, 3, 4, 5, 9, 10}) {
        Text t(std::string(Text::Capacity - room, '.'));
        AppendFarPointer(t, 0x1234, 0xABCD);
        EXPECT_EQ(t.Size(), Text::Capacity - room + std::min<std::size_t>(room, 9)) << room;
        EXPECT_EQ(t.View().substr(Text::Capacity - room), std::string_view("1234:ABCD").substr(0, room)) << room;
    }
}

TEST(TextForms, UpperCaseChangesOnlyAToZ)
{
    EXPECT_EQ(UpperCase("vectable.dat").View(), "VECTABLE.DAT");
    EXPECT_EQ(UpperCase("").View(), "");
    EXPECT_EQ(UpperCase("aZ09{}`@_~").View(), "AZ09{}`@_~");  // neighbours of a and z stay
    std::string high = "\x81\xE4\xFFq";
    EXPECT_EQ(UpperCase(high).View(), "\x81\xE4\xFFQ");
    std::string longest(255, 'x');
    EXPECT_EQ(UpperCase(longest).View(), std::string(255, 'X'));
}

TEST(TextForms, TextsAreCutAt255Characters)
{
    Text t(std::string(300, 'a'));
    EXPECT_EQ(t.Size(), 255u);
    t += "more";
    EXPECT_EQ(t.Size(), 255u);
    Text d;
    AppendDecimal(d, 0);
    d += ' ';
    AppendDecimal(d, 2147483647);
    d += ' ';
    AppendDecimal(d, -2147483647 - 1);
    EXPECT_EQ(d.View(), "0 2147483647 -2147483648");
    Text r;
    AppendRight(r, "X", 8);
    AppendRight(r, "ABCDEFGHIJ", 8);  // never cut
    EXPECT_EQ(r.View(), "       XABCDEFGHIJ");
}

// Appending an empty view with no data at all (std::string_view{}, as an absent
// argument or an empty tail gives) once passed a null pointer to memmove; under
// -DVEXTOOL_SANITIZE=ON this also fails on the undefined behaviour itself.
TEST(TextForms, AppendingAnEmptyViewWithoutData)
{
    Text t("AB");
    t += std::string_view{};
    t.Append(std::string_view{});
    Text empty{std::string_view{}};
    EXPECT_EQ(t.View(), "AB");
    EXPECT_TRUE(empty.Empty());
}

TEST(VectorTests, OnlyZeroZeroIsNull)
{
    EXPECT_TRUE(IsNullVector({0, 0}));
    EXPECT_FALSE(IsNullVector({1, 0}));       // 0000:0001
    EXPECT_FALSE(IsNullVector({0, 0xF000}));  // F000:0000
}

TEST(VectorTests, PointsToIretReadsLiveMemoryEachTime)
{
    fake::Reset();
    fake::PokeByte(0x0070, 0x06F4, 0xCF);
    EXPECT_TRUE(PointsToIret({0x06F4, 0x0070}));
    EXPECT_FALSE(PointsToIret({0xFEA5, 0xF000}));
    // Same linear address through another segment:offset.
    EXPECT_TRUE(PointsToIret({0x0DF4, 0x0000}));
    // A null vector looks at 0000:0000.
    EXPECT_FALSE(PointsToIret({0, 0}));
    fake::M.memory[0] = 0xCF;
    EXPECT_TRUE(PointsToIret({0, 0}));
    // Nothing is cached: memory that changes changes the answer.
    fake::PokeByte(0x0070, 0x06F4, 0x90);
    EXPECT_FALSE(PointsToIret({0x06F4, 0x0070}));
    // FFFF:FFFF lies past 1 MiB without wrapping.
    fake::M.memory[0xFFFF * 16 + 0xFFFF] = 0xCF;
    EXPECT_TRUE(PointsToIret({0xFFFF, 0xFFFF}));
}
