// A text with its control characters (and backslashes) shown as \xNN, for the
// failure messages of the tests.
#pragma once

#include <cstdio>
#include <string>

inline std::string Shown(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}
