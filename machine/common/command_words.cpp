// Splits a command line into words as DOS splits a command tail.
// SPDX-License-Identifier: MIT
#include "machine/common/command_words.h"

namespace {
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }
}  // namespace

std::string_view CommandWord(const char* const* pieces, int count, int n, int& total)
{
    total = 0;
    for (int i = 0; i < count; ++i) {
        for (const char* p = pieces[i]; *p != '\0';) {
            while (*p != '\0' && IsSeparator(*p))
                ++p;
            const char* start = p;
            while (*p != '\0' && !IsSeparator(*p))
                ++p;
            if (p != start && ++total == n)
                return {start, static_cast<std::size_t>(p - start)};
        }
    }
    return {};
}
