// What the C++ tests share: the sample table and the sizes of the files made
// from it, and the small text helpers of their checks and failure messages.
// Header-only and free of the core, so that the unit tests, the end-to-end
// tests of the host program and the fuzz targets can all use it.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace support {

// A text with its control characters (and backslashes) shown as \xNN.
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

// a to z made upper case, nothing else changed.
inline std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A to Z made lower case, nothing else changed.
inline std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The number of CR LF line ends in a text.
inline std::size_t LineCount(const std::string& s)
{
    std::size_t n = 0;
    for (std::size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at + 2))
        ++n;
    return n;
}

// An interrupt line as the IVT writer makes it, with its line end.
inline std::string InterruptLine(int n, unsigned segment, unsigned offset)
{
    char line[32];
    std::snprintf(line, sizeof line, "Int%02X=%04X:%04X\r\n", n & 0xFF, segment & 0xFFFF, offset & 0xFFFF);
    return line;
}

// The report line of a failed console write on the in-memory machine of the
// unit tests, whose code location is always 1234:5678.
inline std::string RuntimeError(unsigned error)
{
    char line[48];
    std::snprintf(line, sizeof line, "Runtime error %03u at 1234:5678.\r\n", error % 1000);
    return line;
}

// A 64-bit FNV-1a hash: fault points drawn from an input, so a run repeats.
inline std::uint64_t Hash(const std::string& s)
{
    std::uint64_t h = 1469598103934665603u;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211u;
    return h;
}

// The 19 vectors that every run puts back at its end, as the tests know them.
inline constexpr int LoadTimeVectors[] = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
                                          0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};
inline bool IsLoadTimeVector(int n)
{
    for (int v : LoadTimeVectors)
        if (v == n)
            return true;
    return false;
}

// --- The sample table --------------------------------------------------------

struct SampleVector {
    int number;
    std::uint16_t segment;
    std::uint16_t offset;
};

// The table the tests start from: three vectors set, the rest null; the byte
// at SampleIret (where 01h points) is an IRET (CFh).
inline constexpr SampleVector SampleVectors[] = {
    {0x00, 0x0294, 0x10A8},
    {0x01, 0x0070, 0x06F4},
    {0x08, 0xF000, 0xFEA5},
};
inline constexpr SampleVector SampleIret = SampleVectors[1];
// The host program's sample machine has one vector more in its live table,
// so that a snapshot differs from the sample DAT image.
inline constexpr SampleVector SampleLiveOnly = {0x21, 0x0116, 0x109E};

// --- Sizes of the files and listings of a table ---------------------------------

// A listing: heading, rule and 256 lines, each marker ("  NULL " or "  IRET ")
// 7 bytes more.
constexpr std::size_t ListingSize(std::size_t markers) { return 4408 + 7 * markers; }
// An IVT file: 288 lines when the NullPointers and IRETs lists are empty, one
// line of 17 bytes more for each entry they list.
constexpr std::size_t IvtLines(std::size_t listed) { return 288 + listed; }
constexpr std::size_t IvtSize(std::size_t listed) { return 5777 + 17 * listed; }
// A CSV export: one byte less for every TRUE (it is one shorter than FALSE).
constexpr std::size_t CsvSize(std::size_t trues) { return 9275 - trues; }
// A REG export, whatever the table.
constexpr std::size_t RegSize = 79614;
constexpr std::size_t RegLines = 2354;

}  // namespace support
