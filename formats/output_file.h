// The create and close steps that every text writer shares, with their status checks.
// SPDX-License-Identifier: MIT
#pragma once

#include "machine/text_file.h"
#include "table/text.h"

// Creates the file (standard output for the empty name), or ends the run with
// "Unable to create file " and the name.
void CreateOutputFile(TextFile& f, const Text& name);
// Closes the file, or ends the run with "Error closing file " and the name when
// the close or any earlier write failed.
void CloseOutputFile(TextFile& f, const Text& name);
