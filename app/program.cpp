// The program's main sequence: start-up step, command line checks, selection,
// announcement and the dispatch of one conversion.
#include "app/program.h"

#include <initializer_list>

#include "app/command_line.h"
#include "app/fatal.h"
#include "formats/csv.h"
#include "formats/dat.h"
#include "formats/ivt_reader.h"
#include "formats/ivt_writer.h"
#include "formats/listing.h"
#include "formats/reg.h"
#include "machine/live_table.h"
#include "machine/services.h"
#include "machine/text_file.h"
#include "table/vector_table.h"

Text InputPath;
Text OutputPath;
Text InputName;
Text InputExt;
Text OutputName;
Text OutputExt;
constinit Text ConversionType("UNKNOWN");  // no static constructor: the DOS program runs none
bool MoreMode;

namespace {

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

bool LengthAccepted(const Text& path) { return path.Size() >= 5 && path.Size() <= 12; }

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
    AppendRight(line, InputName, 8);
    line += InputExt;
    WriteLine(Output, line);
    TestOutput();
    line = "OUTPUT filename: ";
    AppendRight(line, OutputName, 8);
    line += OutputExt;
    WriteLine(Output, line);
    TestOutput();
    line = "Conversion Type: ";
    line += ConversionType;
    WriteLine(Output, line);
    TestOutput();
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
    case Writer::PatchLiveTable: PatchLiveTable(input, output); break;
    }
}

}  // namespace

void ProgramEntry()
{
    RestoreLoadTimeVectors();

    InputPath = UpperCase(Argument(1));
    OutputPath = UpperCase(Argument(2));
    MapAliases();

    // Every fault shows the same usage screen; the tests run in this order.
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
