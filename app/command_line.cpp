// The pieces of the command line: path split and the table of conversion types.
// SPDX-License-Identifier: MIT
#include "app/command_line.h"

PathParts SplitPath(std::string_view path)
{
    // Files are opened by name and extension alone, in the current directory.
    // Besides DOS's "\" and ":", "/" ends a directory part too, so that a host
    // path can never lead elsewhere.
    std::size_t rest = 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == '\\' || path[i] == ':' || path[i] == '/')
            rest = i + 1;
    PathParts parts;
    parts.directory = Slice(path, 0, rest);
    parts.directory.Cut(DirectoryRoom);
    std::string_view file = Slice(path, rest);
    std::size_t dot = file.find('.');
    if (dot == std::string_view::npos)
        dot = file.size();
    parts.name = Slice(file, 0, dot);
    parts.name.Cut(NameRoom);
    parts.extension = Slice(file, dot);
    parts.extension.Cut(ExtensionRoom);
    return parts;
}

// constinit: built into the program image, since the DOS program runs no
// static constructors.
constinit const Conversion Conversions[13] = {
    {"DAT2IVT", ".DAT", ".IVT", Reader::DatFile, Writer::IvtFile, false},
    {"DAT2TXT", ".DAT", ".TXT", Reader::DatFile, Writer::Listing, false},
    {"DAT2CSV", ".DAT", ".CSV", Reader::DatFile, Writer::CsvFile, false},
    {"DAT2REG", ".DAT", ".REG", Reader::DatFile, Writer::RegFile, false},
    {"IVT2DAT", ".IVT", ".DAT", Reader::IvtFile, Writer::DatFile, false},
    {"MEM2DAT", ".MEM", ".DAT", Reader::LiveTable, Writer::DatFile, false},
    {"MEM2TXT", ".MEM", ".TXT", Reader::LiveTable, Writer::Listing, false},
    {"MEM2REG", ".MEM", ".REG", Reader::LiveTable, Writer::RegFile, false},
    {"MEM2IVT", ".MEM", ".IVT", Reader::LiveTable, Writer::IvtFile, false},
    {"MEM2CSV", ".MEM", ".CSV", Reader::LiveTable, Writer::CsvFile, false},
    {"MEM2CON", ".MEM", ".CON", Reader::LiveTable, Writer::Listing, true},
    {"DAT2CON", ".DAT", ".CON", Reader::DatFile, Writer::Listing, true},
    {"IVT2MEM", ".IVT", ".MEM", Reader::None, Writer::PatchLiveTable, false},
};

const Conversion* SelectConversion(std::string_view inputExt, std::string_view outputExt)
{
    for (const Conversion& c : Conversions)
        if (c.inputExt == inputExt && c.outputExt == outputExt)
            return &c;
    return nullptr;
}
