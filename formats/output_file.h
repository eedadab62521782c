// The create and close steps that every text writer shares, with their status checks.
// SPDX-License-Identifier: MIT
#pragma once

#include "machine/text_file.h"
#include "table/text.h"

// Creates the file (standard output for the empty name), or ends the run with
// "Unable to create file " and the name.
void CreateOutputFile(TextFile& f, const Text& name);
// Closes the file, or ends the run with "Error closing file " and the name when
// the close or any earlier write failed; a file that is of use only whole
// (wholeOrNothing: an undo file, where a line cut off would set a wrong
// vector) is then removed first, where VEXTOOL's outputs keep what was written.
void CloseOutputFile(TextFile& f, const Text& name, bool wholeOrNothing = false);
