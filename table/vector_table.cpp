// The vector table and the text forms and tests of its entries.
#include "table/vector_table.h"

#include "machine/services.h"

VectorEntry VectorTable[VectorCount];

namespace {
constexpr char HexDigits[] = "0123456789ABCDEF";
constexpr std::uint8_t IretOpcode = 0xCF;
}  // namespace

Text HexWord(std::uint16_t w)
{
    Text t;
    t += HexDigits[w >> 12 & 0xF];
    t += HexDigits[w >> 8 & 0xF];
    t += HexDigits[w >> 4 & 0xF];
    t += HexDigits[w & 0xF];
    return t;
}

Text HexByte(std::uint8_t b)
{
    Text t;
    t += HexDigits[b >> 4];
    t += HexDigits[b & 0xF];
    return t;
}

Text UpperCase(std::string_view s)
{
    Text t;
    for (char c : s)
        t += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    return t;
}

bool PointsToIret(VectorEntry e)
{
    // Always the memory of this machine now, wherever the table came from.
    return PeekByte(e.segment, e.offset) == IretOpcode;
}
