// The pieces of the command line: path split and the table of conversion types.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "table/text.h"

// The lengths of a path on the command line (in characters): the whole path,
// from "X.DAT" to "FILENAME.DAT"; and the most that each part keeps, as DOS
// allows them: a directory of 67, a name of 8, an extension of the dot and
// three more.
constexpr std::size_t ShortestPath = 5;
constexpr std::size_t LongestPath = 12;
constexpr std::size_t DirectoryRoom = 67;
constexpr std::size_t NameRoom = 8;
constexpr std::size_t ExtensionRoom = 4;

// A path split into directory, name and extension, each cut to its room. The
// directory part is never used to open a file.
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
