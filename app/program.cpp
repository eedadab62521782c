// The program's main sequence: start-up step, command line checks, selection,
// announcement and the dispatch of one conversion.
// SPDX-License-Identifier: MIT
#include "app/program.h"

#include <initializer_list>

#include "app/banner.h"
#include "app/command_line.h"
#include "formats/csv.h"
#include "formats/dat.h"
#include "formats/ivt_reader.h"
#include "formats/ivt_writer.h"
#include "formats/listing.h"
#include "formats/live_patch.h"
#include "formats/reg.h"
#include "machine/console.h"
#include "machine/live_table.h"
#include "machine/services.h"

constinit Text ConversionType("UNKNOWN");  // no static constructor: the DOS program runs none

namespace {

// The paths as typed (upper case, aliases mapped) and their parts.
constinit Text InputPath;
constinit Text OutputPath;
constinit Text InputName;
constinit Text InputExt;
constinit Text OutputName;
constinit Text OutputExt;

constexpr std::string_view LiveTablePath = "MEMORY.MEM";
constexpr std::string_view ConsolePath = "CONSOLE.CON";

void MapAliases()
{
    if (InputPath == "MEMORY" || InputPath == "MEM")
        InputPath = LiveTablePath;
    if (OutputPath == "MEMORY" || OutputPath == "MEM")
        OutputPath = LiveTablePath;
    else if (OutputPath == "CON" || OutputPath == "CONSOLE")
        OutputPath = ConsolePath;
}

bool LengthAccepted(const Text& path) { return path.Size() >= ShortestPath && path.Size() <= LongestPath; }

bool IsOneOf(const Text& ext, std::initializer_list<std::string_view> choices)
{
    for (std::string_view c : choices)
        if (ext == c)
            return true;
    return false;
}

void Announce(const Conversion& c)
{
    if (c.toConsole)
        return;  // a console listing is all that is written
    ShowBanner();
    Text line("INPUT  filename: ");
    AppendRight(line, InputName, NameRoom);
    line += InputExt;
    Say(line);
    line = "OUTPUT filename: ";
    AppendRight(line, OutputName, NameRoom);
    line += OutputExt;
    Say(line);
    // Handed to the system before the conversion runs, also where standard
    // output is a file that it holds back: a console that cannot take the
    // announcement ends the run here, before any file is made, and on a disk
    // about to be filled by the output the log has its room already.
    SayNow("Conversion Type: ", ConversionType);
}

void Dispatch(const Conversion& c)
{
    Text input(InputName);
    input += InputExt;
    Text output;
    if (!c.toConsole) {
        output = OutputName;
        output += OutputExt;
    }
    switch (c.reader) {
    case Reader::DatFile: ReadDatFile(input); break;
    case Reader::IvtFile: ReadIvtFile(input); break;
    case Reader::LiveTable: SnapshotLiveTable(); break;
    case Reader::None: break;
    }
    switch (c.writer) {
    case Writer::DatFile: WriteDatFile(output); break;
    case Writer::IvtFile: WriteIvtFile(output); break;
    case Writer::Listing: WriteListing(output); break;
    case Writer::CsvFile: WriteCsvFile(output); break;
    case Writer::RegFile: WriteRegFile(output); break;
    case Writer::PatchLiveTable: PatchLiveTable(input); break;
    }
}

}  // namespace

void ProgramEntry()
{
    RestoreLoadTimeVectors();

    InputPath = UpperCase(Argument(1));
    OutputPath = UpperCase(Argument(2));
    MapAliases();

    // Every fault shows the same usage screen; the checks run in this order.
    int count = ArgumentCount();
    if (OutputPath == ConsolePath) {
        if (count != 2 && count != 3)
            ShowUsage();
        MoreMode = count == 3;  // the third word is never read
    } else if (count != 2) {
        ShowUsage();
    }
    if (!LengthAccepted(InputPath) || !LengthAccepted(OutputPath))
        ShowUsage();

    PathParts in = SplitPath(InputPath);
    PathParts out = SplitPath(OutputPath);
    InputName = in.name;
    InputExt = in.extension;
    OutputName = out.name;
    OutputExt = out.extension;

    if (!IsOneOf(InputExt, {".DAT", ".IVT", ".MEM"}) ||
        !IsOneOf(OutputExt, {".DAT", ".IVT", ".TXT", ".CSV", ".REG", ".MEM", ".CON"}))
        ShowUsage();
    const Conversion* c = SelectConversion(InputExt, OutputExt);
    if (c == nullptr)
        ShowUsage();
    ConversionType = c->type;

    Announce(*c);
    Dispatch(*c);
    EndProgram(0);
}
