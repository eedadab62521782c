// Texts: letter case, numbers in decimal and right-aligned fields.
// SPDX-License-Identifier: MIT
#include "table/text.h"

void AppendDecimal(Text& t, std::int32_t n)
{
    // 32-bit arithmetic only: the DOS build has no 64-bit division.
    std::uint32_t v = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (n < 0)
        t += '-';
    while (count > 0)
        t += digits[--count];
}

void AppendRight(Text& t, std::string_view s, std::size_t width)
{
    for (std::size_t i = s.size(); i < width; ++i)
        t += ' ';
    t += s;
}

Text UpperCase(std::string_view s)
{
    Text t(s);
    for (std::size_t i = 0; i < t.Size(); ++i)
        t.chars[i] = UpperChar(t.chars[i]);
    return t;
}
