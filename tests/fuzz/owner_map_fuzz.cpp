// Fuzz target: the owner map on random memory. The input is the PC's memory
// from 0000:0000 on (the vector table first), and again where upper memory
// and the option ROMs start; an input that ends in 'D' has a processor that
// answers DOS's calls and the multiplex interrupt from bytes of that memory.
// The map is built, every vector's owner named and chain followed, and the
// whole listing written; then the table is compared with an old one (the
// input's second 1024 bytes) and the undo file written. No fault, the map's
// bounds kept, a bounded number of reads of memory (so a bounded time)
// whatever the memory holds; the comparison counts every vector that differs
// and the undo file holds only lines VEXTOOL's reader takes as meant.
// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "check.h"
#include "fake_machine.h"
#include "formats/owner_listing.h"
#include "formats/table_diff.h"
#include "machine/text_file.h"
#include "owners/handler_chain.h"

namespace {

using fake::M;

constexpr std::size_t MaxInput = 0x30000;
// A map reads at most this many ranges of memory: the chain checks are
// budgeted, and every vector's chain has at most 17 handlers.
constexpr long MaxReads = 400000;

std::uint16_t Word(std::uint32_t at) { return static_cast<std::uint16_t>(M.memory[at] | M.memory[at + 1] << 8); }

bool Processor(std::uint8_t number, InterruptRegisters& r)
{
    // Answers from the bytes at 0000:04F0 (the BIOS's intra-application area).
    if (number == 0x21) {
        if (r.ax >> 8 == 0x30)
            r.ax = Word(0x4F0);
        else
            r.bx = Word(0x4F2), r.es = Word(0x4F4);
        return true;
    }
    if (number == 0x2D && (r.ax >> 8) % 16 == M.memory[0x4F6] % 16) {
        r.ax = static_cast<std::uint16_t>((r.ax & 0xFF00) | ((r.ax & 0xFF) == 0 ? 0xFF : 0x04));
        r.dx = Word(0x4F8);
        r.di = r.bx = Word(0x4FA);
        return true;
    }
    return true;
}

OwnerMap Map;
HandlerChain Chain;
TextFile Out;
TextFile UndoFile;
VectorEntry OldTable[VectorCount];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > MaxInput)
        return 0;
    fake::Reset();
    for (std::uint32_t base : {0x00000u, 0x9FFF0u, 0xC0000u})
        std::memcpy(M.memory.data() + base, data, std::min<std::size_t>(size, M.memory.size() - base));
    if (size > 0 && data[size - 1] == 'D')
        M.processor = Processor;
    std::memset(OldTable, 0, sizeof OldTable);
    if (size > 2 * sizeof OldTable)
        std::memcpy(OldTable, data + sizeof OldTable, sizeof OldTable);

    fake::Outcome o = fake::Run([] {
        BuildOwnerMap(Map, LiveMemorySource());
        FUZZ_CHECK(Map.blockCount >= 0 && Map.blockCount <= MaxBlocks, "blocks");
        FUZZ_CHECK(Map.faultCount <= MaxFaults && Map.romCount <= MaxRoms && Map.amisCount <= MaxAmisPrograms, "counts");
        for (int i = 1; i < Map.blockCount; ++i)
            FUZZ_CHECK(Map.blocks[i].segment != Map.blocks[i - 1].segment, "a block taken twice");
        for (int n = 0; n < VectorCount; ++n) {
            VectorEntry e;
            std::memcpy(&e, &M.memory[n * 4u], 4);
            Owner owner = OwnerOfHandler(Map, e);
            FUZZ_CHECK(owner.name.length >= 1 && owner.name.length <= 8, "an owner's name");
            FollowChain(Map, static_cast<std::uint8_t>(n), e, Chain);
            FUZZ_CHECK(Chain.count >= 1 && Chain.count <= MaxHops + 1, "hops");
            FUZZ_CHECK(Chain.end != ChainEnd::Loop || Chain.loopsTo < Chain.count, "loop");
            FUZZ_CHECK(Chain.end != ChainEnd::Ends || !PassesOn(Chain.hops[Chain.count - 1].passOn), "end");
        }
        CreateText(Out, Text());
        BeginLines(Out);
        WriteOwnerLines(Map, reinterpret_cast<const VectorEntry(&)[VectorCount]>(*M.memory.data()));
        WriteBlockList(Map);
        const auto& table = reinterpret_cast<const VectorEntry(&)[VectorCount]>(*M.memory.data());
        int differ = WriteDiffLines(Map, OldTable, LiveMemorySource(), table, LiveMemorySource());
        int expected = 0;
        for (int n = 0; n < VectorCount; ++n)
            expected += std::memcmp(&OldTable[n], &table[n], 4) != 0;
        FUZZ_CHECK(differ == expected, "vectors that differ");
        CloseText(Out);
        CreateText(UndoFile, Text("U.IVT"));
        BeginLines(UndoFile);
        WriteUndoSection(Map, OldTable, table);
        CloseText(UndoFile);
    });
    FUZZ_CHECK(o.code == -1, Shown(o.console.substr(0, 200)));
    FUZZ_CHECK(M.liveReads <= MaxReads, std::to_string(M.liveReads) + " reads");
    // 256 vector lines, each ended by CR LF.
    FUZZ_CHECK(std::count(o.console.begin(), o.console.end(), '\n') >= 256 + 2, "lines");
    // Every line of the undo file: a comment, its one section, or an interrupt line of 15 characters.
    const std::string& undo = M.files.at("U.IVT").bytes;
    for (std::size_t at = 0; at < undo.size();) {
        std::size_t end = undo.find("\r\n", at);
        FUZZ_CHECK(end != std::string::npos, "an undo line without its end");
        std::string line = undo.substr(at, end - at);
        FUZZ_CHECK(line.find_first_of(std::string("\r\n\x1A", 3)) == std::string::npos, "a line end or Ctrl-Z in an undo line");
        FUZZ_CHECK(line[0] == ';' || line == "[Patches2VectorTable]" || (line.rfind("Int", 0) == 0 && line.size() == 15),
                   Shown(line));
        at = end + 2;
    }
    return 0;
}
