// The comparison of two tables, in fixed columns, and the undo file's patch
// lines that set the old values back.
// SPDX-License-Identifier: MIT
#include "formats/table_diff.h"

#include "formats/owner_listing.h"
#include "owners/vector_change.h"

using namespace std::string_view_literals;

namespace {

// Where the owner columns start: INT, OLD VALUE, OWNER, NEW VALUE, OWNER,
// then RELATION and the chain as the listing writes them.
constexpr std::uint8_t OldOwnerColumn = 16;
constexpr std::uint8_t NewValueColumn = 26;

bool Differs(VectorEntry a, VectorEntry b) { return a.segment != b.segment || a.offset != b.offset; }

bool SameMemory(const MemorySource& a, const MemorySource& b)
{
    return a.fromImage == b.fromImage && (!a.fromImage || a.image == b.image);
}

// "$nn": the start of a diff line and of an undo comment.
void PutNumber(std::uint8_t n)
{
    PutChar('$');
    PutHexByte(n);
}

}  // namespace

int WriteDiffLines(OwnerMap& map, const VectorEntry (&oldTable)[VectorCount], const MemorySource& oldMemory,
                   const VectorEntry (&newTable)[VectorCount], const MemorySource& newMemory)
{
    PutLine("INT  OLD VALUE  OWNER     NEW VALUE  OWNER     RELATION  NEW HANDLER AND ITS CHAIN"sv);
    PutLine("---  ---------  --------  ---------  --------  --------  -------------------------"sv);
    // Where the old owners are in another memory than the new ones, the one
    // owner map is built for each side of each changed vector in turn (VEXMAP.COM's
    // segment has no room for a second map; only two images on the host take this
    // way, and a map of an image is built fast).
    bool two = !SameMemory(oldMemory, newMemory);
    BuildOwnerMap(map, newMemory);
    int differ = 0;
    for (int i = 0; i < VectorCount; ++i) {
        auto n = static_cast<std::uint8_t>(i);
        VectorEntry old = oldTable[i];
        if (!Differs(old, newTable[i]))
            continue;
        ++differ;
        if (two)
            BuildOwnerMap(map, oldMemory);
        ShortName oldOwner = OwnerOfHandler(map, old).name;
        if (two)
            BuildOwnerMap(map, newMemory);
        PutNumber(n);
        Put("  "sv);
        PutPointer(old);
        PutColumn(OldOwnerColumn);
        Put(oldOwner.View());
        PutColumn(NewValueColumn);
        VectorEntry now = newTable[i];
        PutPointer(now);
        Put("  "sv);
        PutHandler(map, n, now, &old);
        EndLine();
    }
    return differ;
}

int WriteUndoSection(const OwnerMap& map, const VectorEntry (&oldTable)[VectorCount],
                     const VectorEntry (&newTable)[VectorCount])
{
    static constexpr std::string_view Bars[] = {
        ""sv,
        ": not set back: VEXTOOL skips a null value"sv,
        ": not set back: VEXTOOL restores this load-time vector when it ends"sv,
        ": not set back: DOS resets INT 22h from VEXTOOL's PSP when it ends"sv,
    };
    PutLine("[Patches2VectorTable]"sv);
    int setBack = 0;
    int barred = 0;
    for (int i = 0; i < VectorCount; ++i) {
        auto n = static_cast<std::uint8_t>(i);
        VectorEntry old = oldTable[i];
        if (!Differs(old, newTable[i]))
            continue;
        Put("; "sv);
        PutNumber(n);
        Put(" holds "sv);
        PutPointer(newTable[i]);
        Put(" (owner "sv);
        Put(OwnerOfHandler(map, newTable[i]).name.View());
        Put("), was "sv);
        PutPointer(old);
        UndoBar bar = UndoBarOf(n, old);
        if (bar != UndoBar::None) {
            PutLine(Bars[static_cast<int>(bar)]);
            ++barred;
            continue;
        }
        PutLine(": set back"sv);
        Put("Int"sv);
        PutHexByte(n);
        PutChar('=');
        PutPointer(old);
        EndLine();
        ++setBack;
    }
    Put("; "sv);
    PutDecimal(setBack);
    Put(" set back, "sv);
    PutDecimal(barred);
    PutLine(" not"sv);
    return barred;
}

void PutPrintable(std::string_view s)
{
    for (char c : s)
        PutChar(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
}
