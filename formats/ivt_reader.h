// The IVT file reader: a small interpreter of the INI-style text form of the table.
// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string_view>

#include "table/text.h"

// The count of IVT file lines read, quoted in the reader's messages.
extern std::int32_t LineNumber;

// Reads the file line by line and acts on each line by its first character.
// Returns at the end of the file or at a stop line; a quit line ends the run.
void ReadIvtFile(const Text& name);

// The handlers of a section header and of an interrupt line.
void EchoSection(std::string_view line);
// The line is one that the reader has read: at most 255 characters (a longer
// one is cut to that, as the reader cuts every line).
void ParseInterruptLine(std::string_view line);
