// The pieces of the command line: path split and the table of conversion types.
#pragma once

#include <cstdint>
#include <string_view>

#include "table/text.h"

// A path split into directory, name (at most 8 characters) and extension (the
// dot and at most three more). The directory part is never used to open a file.
struct PathParts {
    Text directory;
    Text name;
    Text extension;
};

PathParts SplitPath(std::string_view path);

enum class Reader : std::uint8_t { DatFile, IvtFile, LiveTable, None };
enum class Writer : std::uint8_t { DatFile, IvtFile, Listing, CsvFile, RegFile, PatchLiveTable };

struct Conversion {
    std::string_view type;
    std::string_view inputExt;
    std::string_view outputExt;
    Reader reader;
    Writer writer;
    bool toConsole;  // the writer is given the empty name: standard output
};

// The thirteen conversion types, in the order in which they are tried.
extern const Conversion Conversions[13];

// The first row taking this pair of extensions, or nullptr.
const Conversion* SelectConversion(std::string_view inputExt, std::string_view outputExt);
