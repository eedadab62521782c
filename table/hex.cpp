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

constexpr HexDigitTable MakeHexDigits()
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

}  // namespace

constexpr HexDigitTable HexDigits = MakeHexDigits();

std::int32_t HexToLong(std::string_view text)
{
    // The value is the sum of every digit times its weight Power(16, n - 1 - i),
    // modulo 2^32. Shifting the sum four places per digit (Horner's rule) gives
    // that same sum modulo 2^32 without computing a power for every digit:
    // digits more than eight places from the right end are shifted out, just
    // as their weight 16^8 and up is 0 in 32 bits. Every character is still
    // looked at, so one non-digit anywhere gives 0.
    std::uint32_t sum = 0;
    bool error = false;
    for (char c : text) {
        std::uint32_t d = HexDigits.value[static_cast<unsigned char>(c)];
        error |= d == NotHexDigit;
        sum = (sum << 4) + d;
    }
    return error ? 0 : static_cast<std::int32_t>(sum);
}
