// The vector table and the text forms and tests of its entries.
#include "table/vector_table.h"

#include "machine/services.h"

VectorEntry VectorTable[VectorCount];

namespace {
constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr std::uint8_t IretOpcode = 0xCF;
}  // namespace

// Each builds its characters first and makes the text from them in one step,
// so no text is cleared first.
Text HexWord(std::uint16_t w)
{
    const char digits[4] = {HexDigits[w >> 12 & 0xF], HexDigits[w >> 8 & 0xF], HexDigits[w >> 4 & 0xF],
                            HexDigits[w & 0xF]};
    return Text(std::string_view(digits, sizeof digits));
}

Text HexByte(std::uint8_t b)
{
    const char digits[2] = {HexDigits[b >> 4], HexDigits[b & 0xF]};
    return Text(std::string_view(digits, sizeof digits));
}

Text UpperCase(std::string_view s)
{
    Text t(s);
    for (std::size_t i = 0; i < t.Size(); ++i)
        if (t.chars[i] >= 'a' && t.chars[i] <= 'z')
            t.chars[i] = static_cast<char>(t.chars[i] - 32);
    return t;
}

bool PointsToIret(VectorEntry e)
{
    // Always the memory of this machine now, wherever the table came from.
    return PeekByte(e.segment, e.offset) == IretOpcode;
}
