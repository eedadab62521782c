// VEXMAP OLD NEW [UNDO.IVT]: the vectors that differ between two sources, and
// the undo file that VEXTOOL reads to set them back.
// SPDX-License-Identifier: MIT
#include "app/vexmap.h"

#include "app/vexmap_parts.h"
#include "formats/output_file.h"
#include "formats/owner_listing.h"
#include "formats/table_diff.h"
#include "machine/console.h"

using namespace std::string_view_literals;

namespace {

TextFile Undo;
VectorEntry OldTable[VectorCount];  // the first of the two sources; the second is the VectorTable

// The header line of one side of a comparison: its table and its owners.
void PutSide(std::string_view label, const Text& word, const MemorySource& memory)
{
    Put(label);
    if (memory.fromImage)
        Put("memory image "sv), PutPrintable(word), Put(", its table and owners from its memory"sv);
    else if (IsLiveName(word))
        Put("the live table, owners from the machine's memory now"sv);
    else
        Put("file "sv), PutPrintable(word), Put(", owners from the machine's memory now"sv);
    EndLine();
}

// Whether the name has a directory or drive part: by the separators of
// VEXTOOL's SplitPath (app/command_line.cpp), which VEXMAP.COM does not carry
// (it would not fit in its 24 KiB).
bool HasDirectory(std::string_view path)
{
    for (char c : path)
        if (c == '\\' || c == '/' || c == ':')
            return true;
    return false;
}

// The undo file's name: upper case, as VEXTOOL names its files; a path with
// a directory as given (on the host the directories' case counts).
Text UndoName(const Text& given) { return HasDirectory(given.View()) ? given : UpperCase(given.View()); }

// Whether the name ends in .IVT, the only kind of file VEXTOOL applies.
bool IsIvtName(std::string_view name)
{
    return name.size() > 4 && UpperCase(name.substr(name.size() - 4)) == ".IVT"sv;
}

// Whether VEXTOOL, which drops a directory, cuts a name to 8.3 and splits its
// command line at spaces and control characters, opens the file of this IVT
// name when given it: NAME.IVT, NAME of 1 to 8 such characters.
bool VextoolOpens(const Text& name)
{
    std::string_view v = name.View();
    std::size_t dot = v.find('.');
    if (HasDirectory(v) || dot == 0 || dot != v.size() - 4)
        return false;
    for (char c : v)
        if (static_cast<unsigned char>(c) <= ' ')
            return false;
    return dot <= 8;
}

// Whether the undo file would be one of the sources, under any spelling.
bool IsSource(const Text& undo, const Text& source) { return !IsLiveName(source) && SameFile(undo, source); }

constexpr std::string_view CannotOpen =
    "WARNING: VEXTOOL opens only NAME.IVT (8.3, no spaces) in its current directory: copy it there"sv;

// The command that applies the undo file, as VEXTOOL takes it; its warning
// where VEXTOOL cannot open the file by that name.
void PutApply(const Text& name, bool opens, std::string_view lead)
{
    Put("VEXTOOL "sv);
    PutPrintable(name);
    PutLine(" mem (vextool on the host)"sv);
    if (!opens)
        Put(lead), Put(CannotOpen), EndLine();
}

[[noreturn]] void Compare(bool undo)
{
    Text oldWord = Argument(1);
    Text newWord = Argument(2);
    Text undoName = UndoName(Argument(3));
    MemorySource oldMemory = ReadSource(oldWord, true, OldTable);
    MemorySource newMemory = ReadSource(newWord, true, VectorTable);
    bool opens = VextoolOpens(undoName);
    if (undo && (IsSource(undoName, oldWord) || IsSource(undoName, newWord)))
        FatalError(Text("the undo file would replace a source: "sv).Append(undoName));
    if (undo && !IsIvtName(undoName.View()))
        FatalError(Text("the undo file must be an IVT file, which VEXTOOL applies: "sv).Append(undoName));

    BeginListing();
    if (!oldMemory.fromImage || !newMemory.fromImage) {
        std::string_view machineName;
        MachineKind kind = LiveMachine(machineName);
        PutMachineLine(kind, machineName);
    }
    PutSide("Old:     "sv, oldWord, oldMemory);
    PutSide("New:     "sv, newWord, newMemory);
    if (undo) {
        Put("Undo:    "sv);
        PutPrintable(undoName);
        Put(", apply it with "sv);
        PutApply(undoName, opens, ""sv);
    }
    EndLine();
    int differ = WriteDiffLines(Map, OldTable, oldMemory, VectorTable, newMemory);
    EndLine();
    PutDecimal(differ);
    PutLine(" of 256 vectors differ"sv);
    CloseOutputFile(Listing, Text());

    if (undo) {
        // The map is the new memory's now: what each vector holds there, and its owner.
        CreateOutputFile(Undo, undoName);
        BeginLines(Undo);
        Put("; VEXMAP undo file: sets the vectors that differ back to their old values"sv);
        EndLine();
        Put("; apply it with: "sv);
        PutApply(undoName, opens, "; "sv);
        WriteUndoSection(Map, OldTable, VectorTable);
        CloseOutputFile(Undo, undoName, true);
    }
    EndProgram(differ > 0 ? 1 : 0);
}

}  // namespace

void CompareSources(bool undo) { Compare(undo); }
