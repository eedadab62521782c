// The REG export: a registry editor import file holding the table and one key per interrupt.
#include "formats/reg.h"

#include <cstdint>

#include "formats/output_file.h"
#include "machine/live_table.h"
#include "table/hex.h"
#include "table/vector_table.h"

namespace {

TextFile RegFile;
// Where the table value is broken into lines: the table bytes on the current
// line, counted from 5 on the first one, so that it breaks after 5 entries (its
// "@"=hex: beginning takes the room of the sixth) and every later line after 6.
std::uint16_t RegColumn;

// The entry's four bytes in memory order, as "ll,hh,LL,HH".
Text EntryBytes(VectorEntry e)
{
    Text t = HexByte(static_cast<std::uint8_t>(e.offset));
    t += ',';
    t += HexByte(static_cast<std::uint8_t>(e.offset >> 8));
    t += ',';
    t += HexByte(static_cast<std::uint8_t>(e.segment));
    t += ',';
    t += HexByte(static_cast<std::uint8_t>(e.segment >> 8));
    return t;
}

void WriteDword(std::string_view valueName, bool set)
{
    Text line("\"");
    line += valueName;
    line += "\"=dword:";
    line += set ? "00000001" : "00000000";
    WriteLine(RegFile, line);
}

void WriteTableValue()
{
    WriteText(RegFile, "\"@\"=hex:");
    RegColumn = 5;
    for (int i = 0; i < VectorCount; ++i) {
        WriteText(RegFile, EntryBytes(VectorTable[i]));
        RegColumn += 4;
        if (i != VectorCount - 1) {
            if (RegColumn >= 24) {
                WriteLine(RegFile, ",\\");
                RegColumn = 0;
            } else {
                WriteText(RegFile, ",");
            }
        }
    }
    WriteLine(RegFile);
    WriteLine(RegFile);
}

void WriteInterruptBlock(int i)
{
    VectorEntry e = VectorTable[i];
    bool null = IsNullVector(e);
    bool iret = PointsToIret(e);

    Text line("[HKEY_USERS\\.Default\\Software\\Zandrel\\InterruptVectorTable\\Int");
    line += HexByte(static_cast<std::uint8_t>(i));
    line += ']';
    WriteLine(RegFile, line);
    line = "@=\"";
    AppendFarPointer(line, e.segment, e.offset);
    line += '"';
    WriteLine(RegFile, line);
    line = "\"DefaultValueHex\"=hex:";
    line += EntryBytes(e);
    WriteLine(RegFile, line);
    WriteLine(RegFile, "\"PatchedValueHex\"=hex:00,00,00,00");
    WriteDword("DefaultNullPointer", null);
    WriteDword("DefaultPointsToIRET", iret);
    WriteDword("InterruptEnabled", !null && !iret);
    WriteDword("UsePatchedValue", false);
    WriteLine(RegFile);
}

}  // namespace

void WriteRegFile(const Text& name)
{
    CreateOutputFile(RegFile, name);
    WriteLine(RegFile, "REGEDIT4");
    WriteLine(RegFile);
    WriteLine(RegFile, "[HKEY_USERS\\.Default\\Software\\Vextool]");
    WriteLine(RegFile);
    WriteLine(RegFile, "[HKEY_USERS\\.Default\\Software\\Vextool\\InterruptVectorTable]");
    WriteTableValue();
    for (int i = 0; i < VectorCount; ++i)
        WriteInterruptBlock(i);
    WriteLine(RegFile);
    CloseOutputFile(RegFile, name);
}
