// Expected CSV and REG exports of a table, built straight from the file layouts
// (fixed fields and line counts), not from the writers' own loops, so that unit
// and end-to-end tests can compare whole files byte for byte.
// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace expected {

// The table as the tests describe it: the 1024 bytes of a DAT image, and for
// each vector whether the machine holds CFh where it points.
struct Table {
    std::string bytes = std::string(1024, '\0');
    std::array<bool, 256> iret{};

    unsigned Offset(int i) const { return Byte(4 * i) | Byte(4 * i + 1) << 8; }
    unsigned Segment(int i) const { return Byte(4 * i + 2) | Byte(4 * i + 3) << 8; }
    bool Null(int i) const { return Offset(i) == 0 && Segment(i) == 0; }
    unsigned Byte(int k) const { return static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(k)]); }
};

// Whether each vector of table points at CFh in this memory image (FFh past its end).
inline std::array<bool, 256> IretsIn(const std::string& table, const std::vector<std::uint8_t>& memory)
{
    Table t{table, {}};
    std::array<bool, 256> iret{};
    for (int i = 0; i < 256; ++i) {
        std::size_t a = t.Segment(i) * 16u + t.Offset(i);
        iret[i] = a < memory.size() && memory[a] == 0xCF;
    }
    return iret;
}

inline std::string Format(const char* format, unsigned a = 0, unsigned b = 0, unsigned c = 0, unsigned d = 0)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a, b, c, d);
    return buffer;
}

inline const char* Truth(bool b) { return b ? "TRUE" : "FALSE"; }

inline std::string Csv(const Table& t)
{
    std::string s = "'Interrupt','Ptr','Segment','Offset','NullPtr','Ptr2IRET'\r\n";
    for (int i = 0; i < 256; ++i) {
        s += Format("%02X,%04X:%04X,%04X,", static_cast<unsigned>(i), t.Segment(i), t.Offset(i), t.Segment(i));
        s += Format("%04X,", t.Offset(i));
        s += std::string(Truth(t.Null(i))) + "," + Truth(t.iret[i]) + "\r\n";
    }
    return s;
}

// The 9 lines of interrupt i's key.
inline std::string RegBlock(const Table& t, int i)
{
    auto dword = [](const char* name, bool set) {
        return std::string("\"") + name + "\"=dword:" + (set ? "00000001" : "00000000") + "\r\n";
    };
    return Format("[HKEY_USERS\\.Default\\Software\\Zandrel\\InterruptVectorTable\\Int%02X]\r\n",
                  static_cast<unsigned>(i)) +
           Format("@=\"%04X:%04X\"\r\n", t.Segment(i), t.Offset(i)) +
           Format("\"DefaultValueHex\"=hex:%02X,%02X,%02X,%02X\r\n", t.Byte(4 * i), t.Byte(4 * i + 1),
                  t.Byte(4 * i + 2), t.Byte(4 * i + 3)) +
           "\"PatchedValueHex\"=hex:00,00,00,00\r\n" + dword("DefaultNullPointer", t.Null(i)) +
           dword("DefaultPointsToIRET", t.iret[i]) + dword("InterruptEnabled", !t.Null(i) && !t.iret[i]) +
           dword("UsePatchedValue", false) + "\r\n";
}

inline std::string Reg(const Table& t)
{
    std::string s =
        "REGEDIT4\r\n\r\n[HKEY_USERS\\.Default\\Software\\Vextool]\r\n\r\n"
        "[HKEY_USERS\\.Default\\Software\\Vextool\\InterruptVectorTable]\r\n\"@\"=hex:";
    // 5 entries on the first line, 6 on each of the next 41, 5 on the last.
    int k = 0;
    for (int line = 0; line < 43; ++line) {
        int entries = line == 0 || line == 42 ? 5 : 6;
        for (int n = 0; n < 4 * entries; ++n, ++k)
            s += (n == 0 ? "" : ",") + Format("%02X", t.Byte(k));
        s += k < 1024 ? ",\\\r\n" : "\r\n";
    }
    s += "\r\n";
    for (int i = 0; i < 256; ++i)
        s += RegBlock(t, i);
    return s + "\r\n";
}

}  // namespace expected
