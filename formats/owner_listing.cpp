// The owner listing of VEXMAP, in fixed columns.
// SPDX-License-Identifier: MIT
#include "formats/owner_listing.h"

#include "owners/vector_change.h"
#include "table/hex.h"

using namespace std::string_view_literals;

namespace {

// Prints who owns each interrupt vector, where its handler chain leads and which memory blocks
// were found. The Put functions gather text in one shared Line, which MakeRoom empties into the
// file when the next piece would not fit and EndLine finishes. BeginLines has to run before them,
// since it sets the file they write to. WriteOwnerLines builds its rows through PutHandler and
// PutChain; WriteBlockList reports the memory chain held in the OwnerMap.
TextFile* LineFile;
constinit Text Line;  // no static constructor: the DOS program runs none

// Room for a few characters more, where the line in hand is near its end.
void MakeRoom(std::size_t n)
{
    // The part goes out without a line end, so the parts join up in the file, but columns count
    // from 0 again. This makes enough room only for a piece of at most Capacity characters.
    if (Line.Size() + n > Text::Capacity) {
        WriteText(*LineFile, Line);
        Line.Clear();
    }
}

std::string_view WayName(PassOn p)
{
    switch (p) {
    case PassOn::Iisp: return "IISP"sv;
    case PassOn::FarJump: return "JMP FAR"sv;
    case PassOn::JumpFarIndirect: return "JMP FAR CS:[m]"sv;
    case PassOn::CallFarIndirect: return "PUSHF CALL FAR CS:[m]"sv;
    case PassOn::AmisHook: return "AMIS IISP"sv;
    case PassOn::Returns: return "IRET"sv;
    // The space at the end is wanted: PutChain puts the callback's hex word right after it.
    case PassOn::Callback: return "callback "sv;
    case PassOn::Unknown: return "code"sv;
    case PassOn::Null: return "-"sv;
    }
    return "?"sv;
}

std::string_view Trimmed(const char (&field)[8])
{
    // The field is padded with spaces and has no closing null, so its length is found from the
    // back; a field of spaces only gives an empty view.
    std::size_t n = 8;
    while (n > 0 && field[n - 1] == ' ')
        --n;
    return {field, n};
}

void PutAmisNames(const AmisProgram& p)
{
    Put(Trimmed(p.manufacturer));
    PutChar(' ');
    Put(Trimmed(p.product));
}

}  // namespace

void BeginLines(TextFile& f)
{
    // Only the address is kept, so f must outlive the lines written to it. Text left from an
    // unfinished line is dropped.
    LineFile = &f;
    Line.Clear();
}

void Put(std::string_view s)
{
    MakeRoom(s.size());
    Line += s;
}

void PutChar(char c)
{
    MakeRoom(1);
    Line += c;
}

void PutHexWord(std::uint16_t w)
{
    MakeRoom(4);
    AppendHexWord(Line, w);
}

void PutHexByte(std::uint8_t b)
{
    MakeRoom(2);
    AppendHexByte(Line, b);
}

void PutPointer(VectorEntry e)
{
    PutHexWord(e.segment);
    PutChar(':');
    PutHexWord(e.offset);
}

void PutDecimal(std::int32_t n)
{
    Text digits;
    AppendDecimal(digits, n);
    Put(digits.View());
}

void PutColumn(std::uint8_t column)
{
    while (Line.Size() < column)
        PutChar(' ');
}

void PutOwner(const Owner& owner)
{
    // The padding counts from where the name starts: a name of 3 characters at column 16 gets 5
    // spaces, up to column 24. A name of 8 or more gets none.
    std::uint8_t start = Line.length;
    Put(owner.name.View());
    PutColumn(static_cast<std::uint8_t>(start + 8));
}

void EndLine()
{
    // With nothing in hand this writes an empty line, which WriteBlockList uses as a separator.
    while (Line.Size() > 0 && Line[Line.Size() - 1] == ' ')
        Line.Cut(Line.Size() - 1);
    WriteLine(*LineFile, Line);
    Line.Clear();
}

void PutLine(std::string_view s)
{
    Put(s);
    EndLine();
}

void PutChain(const HandlerChain& chain)
{
    for (std::uint8_t k = 0; k < chain.count; ++k) {
        const ChainHop& hop = chain.hops[k];
        // The first hop shows only its way on, because its handler and owner already stand earlier
        // on the row.
        if (k > 0) {
            Put(" > "sv);
            PutPointer(hop.handler);
            PutChar(' ');
            Put(hop.owner.name.View());
            PutChar(' ');
        }
        Put(WayName(hop.passOn));
        if (hop.passOn == PassOn::Callback)
            PutHexWord(hop.owner.callback);
    }
    if (chain.end == ChainEnd::Loop) {
        Put(" > "sv);
        PutPointer(chain.hops[chain.loopsTo].handler);
        Put(" (loop)"sv);
    } else if (chain.end == ChainEnd::TooLong) {
        Put(" > ... (16 hops followed)"sv);
    }
}

void PutHandler(const OwnerMap& map, std::uint8_t n, VectorEntry e, const VectorEntry* old)
{
    VectorRole role = RoleOf(map, n);
    HandlerChain chain;
    Owner owner;
    // A far jump takes five bytes, one more than a vector, so it runs into the next entry. Neither
    // entry is a pointer: the owner comes from the jump's target, and the entry with the rest gets
    // "-".
    if (role == VectorRole::Call5Jump) {
        owner = OwnerOfHandler(map, Call5Target(map));
    } else if (role == VectorRole::Call5Rest) {
        owner.name.Set("-"sv);
    } else if (role == VectorRole::Data) {
        owner = OwnerOfHandler(map, e);
    } else {
        // The chain's first hop is the vector's own handler, with its owner.
        FollowChain(map, n, e, chain);
        owner = chain.hops[0].owner;
    }
    PutOwner(owner);
    Put("  "sv);
    if (old != nullptr) {
        // Each the width of its column, with the two spaces after it.
        static constexpr std::string_view Relations[] = {"hooks     "sv, "replaces  "sv, "was null  "sv, "now null  "sv};
        // Indexed by the relation's number, so the texts must keep the order of its enumerators.
        Put(Relations[static_cast<int>(RelationOf(*old, e, role, chain))]);
    }
    if (role == VectorRole::Call5Jump) {
        Put("CALL 5 far jump to "sv);
        PutPointer(Call5Target(map));
    } else if (role == VectorRole::Call5Rest) {
        Put("CALL 5 far jump (its last bytes)"sv);
    } else if (role == VectorRole::Data) {
        // A null vector gets nothing after its owner, and EndLine drops the spaces left behind.
        Put("data"sv);
    } else if (owner.kind != OwnerKind::Null) {
        PutChain(chain);
        if (const AmisProgram* p = AmisProgramAt(map, Linear(e))) {
            Put(" (AMIS: "sv);
            PutAmisNames(*p);
            PutChar(')');
        }
    }
}

void WriteOwnerLines(const OwnerMap& map, const VectorEntry (&table)[VectorCount])
{
    PutLine("INT  VECTOR     OWNER     HANDLER AND ITS CHAIN"sv);
    PutLine("---  ---------  --------  ---------------------"sv);
    // The counter is an int because an 8-bit one would wrap to 0 before reaching 256.
    for (int i = 0; i < VectorCount; ++i) {
        auto n = static_cast<std::uint8_t>(i);
        VectorEntry e = table[i];
        PutChar('$');
        PutHexByte(n);
        Put("  "sv);
        PutPointer(e);
        Put("  "sv);
        // The owner starts at column 16 (3 + 2 + 9 + 2) and the handler at 26, under their heads.
        // The null old value leaves out the relation column.
        PutHandler(map, n, e, nullptr);
        EndLine();
    }
}

void PutChainFinding(const OwnerMap& map)
{
    switch (map.found) {
    case ChainFound::NotFound: Put("no DOS memory chain found"sv); return;
    case ChainFound::DosCall: Put("by INT 21h function 52h, list of lists at "sv); break;
    case ChainFound::NulDevice: Put("by the NUL device header, list of lists at "sv); break;
    case ChainFound::Scan: Put("by a scan of memory (no list of lists found), "sv); break;
    }
    // A scan has no list of lists to show, and its text already ends in a comma. Otherwise the
    // line may go on as "0070:0026, first block 0253, upper memory from 9000 (linked)".
    if (map.found != ChainFound::Scan) {
        PutPointer(map.listOfLists);
        Put(", "sv);
    }
    Put("first block "sv);
    PutHexWord(map.firstBlock);
    if (map.upperRoot != 0) {
        Put(", upper memory from "sv);
        PutHexWord(map.upperRoot);
        if (map.found != ChainFound::Scan)
            Put(map.upperLinked ? " (linked)"sv : " (not linked)"sv);
    }
}

void WriteBlockList(const OwnerMap& map)
{
    EndLine();
    Put("MEMORY BLOCKS: "sv);
    PutChainFinding(map);
    EndLine();
    // Without a memory chain the listing ends here, so the multiplex programs are not listed
    // either.
    if (map.found == ChainFound::NotFound)
        return;
    PutLine("MCB   T  OWNER  SIZE  BLOCK     NAMED     NAME FROM"sv);
    PutLine("----  -  -----  ----  --------  --------  ---------"sv);
    static constexpr std::string_view Sources[] = {""sv, "block name"sv, "environment"sv, "PSP number"sv};
    for (int i = 0; i < map.blockCount; ++i) {
        const MemoryBlock& b = map.blocks[i];
        PutHexWord(b.segment);
        Put("  "sv);
        PutChar(b.type);
        Put("  "sv);
        PutHexWord(b.owner);
        Put("   "sv);
        PutHexWord(b.size);
        Put("  "sv);
        Put(b.blockName.View());
        // The block name starts at column 22 and may be shorter than its column; the jump to 32
        // keeps the next one under NAMED.
        PutColumn(32);
        PutOwner(b.named);
        Put("  "sv);
        // Damage takes the place of the name's source. Sources follows the order of the source
        // enumerators, and its empty first text leaves the column blank.
        PutLine(b.damaged ? "damaged: the chain breaks after it"sv : Sources[static_cast<int>(b.named.source)]);
    }
    for (int i = 0; i < map.faultCount; ++i) {
        Put("chain broken at "sv);
        PutHexWord(map.faults[i].brokenAt);
        // Zero stands for a chain that was not resumed after the break.
        if (map.faults[i].resumedAt != 0) {
            Put(": taken up again at "sv);
            PutHexWord(map.faults[i].resumedAt);
        } else {
            Put(": not taken up again"sv);
        }
        EndLine();
    }
    for (int i = 0; i < map.amisCount; ++i) {
        const AmisProgram& p = map.amis[i];
        Put("AMIS multiplex "sv);
        PutHexByte(p.multiplex);
        Put(": "sv);
        PutAmisNames(p);
        Put(" at "sv);
        PutHexWord(p.segment);
        if (p.hookCount > 0)
            Put(", hooks"sv);
        for (int k = 0; k < p.hookCount; ++k) {
            Put(" $"sv);
            PutHexByte(p.hooks[k].vector);
        }
        EndLine();
    }
}
