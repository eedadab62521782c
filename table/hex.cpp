// Hexadecimal text to number.
#include "table/hex.h"

std::uint32_t Power(std::uint16_t base, std::uint16_t count)
{
    std::uint32_t result = 1;
    while (count-- > 0)
        result *= base;
    return result;
}

namespace {
int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
}  // namespace

std::int32_t HexToLong(std::string_view text)
{
    // Every character is looked at, also the leading ones whose weight (16^8 and
    // up) is 0 in 32 bits: one non-digit anywhere gives 0.
    std::uint32_t sum = 0;
    bool error = false;
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        int d = DigitValue(text[i]);
        if (d < 0)
            error = true;
        else if (d != 0)
            sum += static_cast<std::uint32_t>(d) * Power(16, static_cast<std::uint16_t>(n - 1 - i));
    }
    return error ? 0 : static_cast<std::int32_t>(sum);
}
