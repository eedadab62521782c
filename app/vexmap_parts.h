// What VEXMAP's listing and its comparison of two tables share: the sources,
// the header's words, the one owner map and the standard output file.
// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "machine/services.h"
#include "machine/text_file.h"
#include "owners/owner_map.h"
#include "table/text.h"

constexpr std::string_view Title = "VEXMAP v1.01 - owners of the interrupt vectors and their handler chains";

extern TextFile Listing;
extern OwnerMap Map;

// Whether the word names the live table ("mem", "memory").
bool IsLiveName(const Text& word);
// Fills table from the source the word names (the live table where not
// given) and gives the memory its owners are named in; a source that cannot
// be read ends the run.
MemorySource ReadSource(const Text& word, bool given, VectorEntry (&table)[VectorCount]);
// Opens the standard output for the listing and writes its title line.
void BeginListing();
// The header's "Machine:" line.
void PutMachineLine(MachineKind kind, std::string_view name);
