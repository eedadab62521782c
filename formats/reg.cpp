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

// A block is nine lines of fields of fixed width: one text, copied once into
// Block, in which only the values change from one interrupt to the next
// (their places are marked here by letters: nn the number, ssss:oooo the
// pointer, ll,hh,LL,HH its bytes, N, I and E the three flags), written with
// one write.
constexpr char BlockText[] =
    "[HKEY_USERS\\.Default\\Software\\Zandrel\\InterruptVectorTable\\Intnn]\r\n"
    "@=\"ssss:oooo\"\r\n"
    "\"DefaultValueHex\"=hex:ll,hh,LL,HH\r\n"
    "\"PatchedValueHex\"=hex:00,00,00,00\r\n"
    "\"DefaultNullPointer\"=dword:0000000N\r\n"
    "\"DefaultPointsToIRET\"=dword:0000000I\r\n"
    "\"InterruptEnabled\"=dword:0000000E\r\n"
    "\"UsePatchedValue\"=dword:00000000\r\n"
    "\r\n";
constexpr std::string_view BlockView(BlockText, sizeof BlockText - 1);
constexpr std::size_t NumberAt = BlockView.find("nn]");
constexpr std::size_t PointerAt = BlockView.find("ssss:oooo");
constexpr std::size_t BytesAt = BlockView.find("ll,hh,LL,HH");
constexpr std::size_t NullAt = BlockView.find("N\r");
constexpr std::size_t IretAt = BlockView.find("I\r");
constexpr std::size_t EnabledAt = BlockView.find("E\r");
static_assert(EnabledAt != std::string_view::npos && NullAt < IretAt && IretAt < EnabledAt);
char Block[sizeof BlockText];

void WriteInterruptBlock(int i)
{
    VectorEntry e = VectorTable[i];
    bool null = IsNullVector(e);
    bool iret = PointsToIret(e);
    PutHexDigits(Block + NumberAt, static_cast<std::uint8_t>(i), 2);
    PutHexDigits(Block + PointerAt, e.segment, 4);
    PutHexDigits(Block + PointerAt + 5, e.offset, 4);
    // The entry's four bytes in memory order.
    PutHexDigits(Block + BytesAt, static_cast<std::uint8_t>(e.offset), 2);
    PutHexDigits(Block + BytesAt + 3, static_cast<std::uint8_t>(e.offset >> 8), 2);
    PutHexDigits(Block + BytesAt + 6, static_cast<std::uint8_t>(e.segment), 2);
    PutHexDigits(Block + BytesAt + 9, static_cast<std::uint8_t>(e.segment >> 8), 2);
    Block[NullAt] = null ? '1' : '0';
    Block[IretAt] = iret ? '1' : '0';
    Block[EnabledAt] = !null && !iret ? '1' : '0';
    WriteText(RegFile, {Block, sizeof Block - 1});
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
    __builtin_memcpy(Block, BlockText, sizeof Block);
    for (int i = 0; i < VectorCount; ++i)
        WriteInterruptBlock(i);
    WriteLine(RegFile);
    CloseOutputFile(RegFile, name);
}
