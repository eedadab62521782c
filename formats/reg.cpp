// The REG export: a registry editor import file holding the table and one key per interrupt.
// SPDX-License-Identifier: MIT
#include "formats/reg.h"

#include <cstdint>

#include "formats/output_file.h"
#include "machine/live_table.h"
#include "table/hex.h"
#include "table/vector_table.h"

using namespace std::string_view_literals;  // literals whose length is known when compiled

namespace {

TextFile RegFile;

// Appends the entry's four bytes in memory order, as "ll,hh,LL,HH".
void AppendEntryBytes(Text& t, VectorEntry e)
{
    AppendHexByte(t, static_cast<std::uint8_t>(e.offset));
    t += ',';
    AppendHexByte(t, static_cast<std::uint8_t>(e.offset >> 8));
    t += ',';
    AppendHexByte(t, static_cast<std::uint8_t>(e.segment));
    t += ',';
    AppendHexByte(t, static_cast<std::uint8_t>(e.segment >> 8));
}

// The value of a flag, with the line end after it.
std::string_view Dword(bool set) { return set ? "00000001\r\n"sv : "00000000\r\n"sv; }

// The table as one hex value, each line of it built whole and written as one.
void WriteTableValue()
{
    Text line("\"@\"=hex:"sv);
    // Where the value is broken into lines: the table bytes on the current
    // line, counted from 5 on the first one, so that it breaks after 5 entries
    // (its "@"=hex: beginning takes the room of the sixth) and every later
    // line after 6.
    std::uint16_t column = 5;
    for (int i = 0; i < VectorCount; ++i) {
        AppendEntryBytes(line, VectorTable[i]);
        column += 4;
        if (i == VectorCount - 1)
            break;
        if (column >= 24) {
            line += ",\\"sv;
            WriteLine(RegFile, line);
            line.Clear();
            column = 0;
        } else {
            line += ',';
        }
    }
    WriteLine(RegFile, line);
    WriteLine(RegFile);
}

// A block is nine lines, built in two texts (each within the 255 characters
// of one) and written with two writes: the constant parts copied in, only the
// values formatted.
void WriteInterruptBlock(int i)
{
    VectorEntry e = VectorTable[i];
    bool null = IsNullVector(e);
    bool iret = PointsToIret(e);

    Text lines("[HKEY_USERS\\.Default\\Software\\Zandrel\\InterruptVectorTable\\Int"sv);
    AppendHexByte(lines, static_cast<std::uint8_t>(i));
    lines += "]\r\n@=\""sv;
    AppendFarPointer(lines, e.segment, e.offset);
    lines += "\"\r\n\"DefaultValueHex\"=hex:"sv;
    AppendEntryBytes(lines, e);
    lines += "\r\n\"PatchedValueHex\"=hex:00,00,00,00\r\n"sv;
    WriteText(RegFile, lines);

    lines = "\"DefaultNullPointer\"=dword:"sv;
    lines += Dword(null);
    lines += "\"DefaultPointsToIRET\"=dword:"sv;
    lines += Dword(iret);
    lines += "\"InterruptEnabled\"=dword:"sv;
    lines += Dword(!null && !iret);
    lines += "\"UsePatchedValue\"=dword:"sv;
    lines += Dword(false);
    lines += "\r\n"sv;
    WriteText(RegFile, lines);
}

}  // namespace

void WriteRegFile(const Text& name)
{
    CreateOutputFile(RegFile, name);
    WriteLine(RegFile, "REGEDIT4"sv);
    WriteLine(RegFile);
    WriteLine(RegFile, "[HKEY_USERS\\.Default\\Software\\Vextool]"sv);
    WriteLine(RegFile);
    WriteLine(RegFile, "[HKEY_USERS\\.Default\\Software\\Vextool\\InterruptVectorTable]"sv);
    WriteTableValue();
    for (int i = 0; i < VectorCount; ++i)
        WriteInterruptBlock(i);
    WriteLine(RegFile);
    CloseOutputFile(RegFile, name);
}
