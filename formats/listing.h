// The vector listing: a text table of all 256 vectors with NULL and IRET markers.
// SPDX-License-Identifier: MIT
#pragma once

#include "table/text.h"

// Line-by-line mode of a console listing: a key wait after every vector line.
// Set by the command front end from the command line.
extern bool MoreMode;

// Writes the listing to the named file, or to standard output for the empty
// name; with MoreMode set, waits for a key after every vector line.
void WriteListing(const Text& name);
