// VEXMAP's command line and listing: the table of a source (the live table, a
// .DAT file, a memory image), the owners from the source's own memory where it
// has one, else from the live memory.
// SPDX-License-Identifier: MIT
#include "app/vexmap.h"

#include "app/vexmap_parts.h"

#include "formats/dat.h"
#include "formats/output_file.h"
#include "formats/owner_listing.h"
#include "machine/console.h"
#include "machine/services.h"
#include "machine/text_file.h"
#include "owners/owner_map.h"
#include "table/text.h"

using namespace std::string_view_literals;

namespace {

// Prints the title, a blank line and count lines, so lines must point to at least that many. The
// exit code is 0 because help that was asked for is no failure.
[[noreturn]] void ShowText(const std::string_view* lines, std::size_t count)
{
    Say(Title);
    Say(""sv);
    for (std::size_t i = 0; i < count; ++i)
        Say(lines[i]);
    EndProgram(0);
}

}  // namespace

// Compares the whole word in upper case: "Mem" is the live table, "mem.dat" is not.
bool IsLiveName(const Text& word)
{
    Text upper = UpperCase(word);
    return upper == "MEM"sv || upper == "MEMORY"sv;
}

namespace {

bool HasDatExtension(const Text& word)
{
    Text upper = UpperCase(word);
    std::string_view v = upper.View();
    // The size test must come first, or size() - 5 would wrap around for a short word. "X.DAT"
    // passes; ".DAT" and "DIR/.DAT" have no name before the extension and fail, so ReadSource
    // tries them as memory images.
    return v.size() > 4 && v.substr(v.size() - 4) == ".DAT"sv && v[v.size() - 5] != '/' && v[v.size() - 5] != '\\';
}

}  // namespace

TextFile Listing;
constinit OwnerMap Map;  // no static constructor: the DOS program runs none

void BeginListing()
{
    CreateOutputFile(Listing, Text());
    BeginLines(Listing);
    PutLine(Title);
}

void PutMachineLine(MachineKind kind, std::string_view name)
{
    Put("Machine: "sv);
    static constexpr std::string_view Kinds[] = {
        "this PC"sv, "the simulated PC (VEXTOOL_MACHINE is not set) "sv, "memory image "sv, "debugger port "sv};
    // Indexed by the enumerator's value, so the texts must stay in the order of MachineKind.
    Put(Kinds[static_cast<int>(kind)]);
    // A host path may be longer than a line in hand: it goes out in parts.
    while (!name.empty()) {
        // A name of 300 characters goes out as 128, 128 and 44.
        std::string_view part = Slice(name, 0, 128);
        Put(part);
        name = Slice(name, part.size());
    }
    EndLine();
}

MemorySource ReadSource(const Text& word, bool given, VectorEntry (&table)[VectorCount])
{
    if (!given || IsLiveName(word)) {
        ReadLiveTable(table);
        return LiveMemorySource();
    }
    if (HasDatExtension(word)) {
        // ReadDatFile leaves its result in the global VectorTable, hence the copy. A comparison
        // must therefore read its old source before the new one, whose table is VectorTable
        // itself; in that case the copy changes nothing.
        ReadDatFile(word);
        for (int i = 0; i < VectorCount; ++i)
            table[i] = VectorTable[i];
        // A .DAT file holds vectors but no memory, so the owners come from the running machine.
        return LiveMemorySource();
    }
    MemoryImage image = -1;
    Text reason;
    if (!OpenMemoryImage(word, image, reason)) {
        Text message("memory image "sv);
        message += word;
        message += ": "sv;
        message += reason;
        FatalError(message);
    }
    // The real-mode vector table starts at address 0. The parameter is a reference to an array, so
    // sizeof covers all its entries and not just a pointer.
    ReadImageBytes(image, 0, reinterpret_cast<std::uint8_t*>(table), sizeof table);
    return ImageMemorySource(image);
}

namespace {

bool AllNull(const VectorEntry (&table)[VectorCount])
{
    for (const VectorEntry& e : table)
        if (!IsNullVector(e))
            return false;
    return true;
}

}  // namespace

// Returns when no host option settles the run, so that VexmapEntry can follow with its own checks.
// Only the first word can ask for help or version; "--help" in second place is an unknown option.
void TakeHostOptions(HelpConvention help, const std::string_view* helpText, std::size_t helpLines)
{
    int count = ArgumentCount();
    Text source = Argument(1);
    if (count >= 1 && (source == "--help"sv || source == "--version"sv)) {
        if (source == "--version"sv) {
            Say(Title);
            EndProgram(0);
        }
        ShowText(helpText, helpLines);
    }
    // The checks VexmapEntry makes first are its own to answer.
    if ((count >= 1 && help != HelpConvention::Host && source == "/?"sv) || count > 3)
        return;
    for (int i = 1; i <= count; ++i) {
        Text word = Argument(i);
        if (word.Size() == Text::Capacity)
            return;
        // A lone "-" has size 1 and passes as an ordinary word.
        if (word.Size() > 1 && word.chars[0] == '-') {
            Text message("unknown option "sv);
            message += word;
            message += ": vexmap --help"sv;
            FatalError(message);
        }
    }
}

void VexmapEntry(HelpConvention help, const std::string_view* helpText, std::size_t helpLines)
{
    int count = ArgumentCount();
    Text source = Argument(1);
    if (count >= 1 && help != HelpConvention::Host && source == "/?"sv)
        ShowText(helpText, helpLines);
    if (count > 3)
        FatalError("two sources and an undo file at most: [SOURCE] | OLD NEW [UNDO.IVT]"sv);
    for (int i = 1; i <= count; ++i) {
        // A text holds 255 characters: one that is full may have been cut.
        if (Argument(i).Size() == Text::Capacity)
            FatalError("the path is too long (254 characters at most)"sv);
    }
    // CompareSources ends the run, so everything below deals with no word or one.
    if (count >= 2)
        CompareSources(count == 3);

    // The table first, then the memory its owners come from.
    bool live = count == 0 || IsLiveName(source);
    // Reading and mapping come before BeginListing: a source that cannot be read ends the run
    // before any of the listing is written.
    MemorySource memory = ReadSource(source, count > 0, VectorTable);
    std::string_view machineName;
    MachineKind kind = MachineKind::MemoryImage;
    if (memory.fromImage)
        machineName = source;
    else
        kind = LiveMachine(machineName);
    BuildOwnerMap(Map, memory);

    BeginListing();
    PutMachineLine(kind, machineName);
    Put("Vectors: "sv);
    if (live)
        Put("the live table"sv);
    else if (memory.fromImage)
        Put("the image's table"sv);
    else
        Put("file "sv), Put(source);
    EndLine();
    PutLine(memory.fromImage ? "Owners:  from the image's memory"sv : "Owners:  from the machine's memory now"sv);
    Put("Chain:   "sv);
    PutChainFinding(Map);
    EndLine();
    Put("Names:   "sv);
    // A major version of 0 means that no DOS version is known, so the line states the naming rule
    // without one.
    if (Map.dosMajor != 0) {
        Put("DOS "sv);
        PutChar(static_cast<char>('0' + Map.dosMajor % 10));
        PutChar('.');
        // The minor version always takes two digits: 3 and 30 give "3.30", 5 and 0 give "5.00".
        PutChar(static_cast<char>('0' + Map.dosMinor / 10 % 10));
        PutChar(static_cast<char>('0' + Map.dosMinor % 10));
        Put(Map.namesTrusted ? ": block names, else environment paths"sv
                             : ": environment paths (block names of DOS 2 and 3 are not names)"sv);
        if (Map.amisCount > 0)
            Put("; AMIS names from the programs' INT 2Dh answers"sv);
    } else {
        Put("block names where they agree with the environment path, else that path"sv);
    }
    EndLine();
    // Tested before the missing DOS, so an empty table gets this note alone even when no DOS was
    // found either.
    if (AllNull(VectorTable)) {
        PutLine("NOTE:    every vector is null: this is no vector table (is QEMU's RAM file shared, share=on?)"sv);
    } else if (Map.found == ChainFound::NotFound) {
        PutLine("NOTE:    no DOS in this memory: only BIOS, ROM and emulator owners can be named"sv);
    }
    EndLine();

    WriteOwnerLines(Map, VectorTable);
    WriteBlockList(Map);
    // The listing is closed before EndProgram, which does not return.
    CloseOutputFile(Listing, Text());
    EndProgram(0);
}
