// The vector listing: a text table of all 256 vectors with NULL and IRET markers.
#pragma once

#include "table/text.h"

// Writes the listing to the named file, or to standard output for the empty
// name; with MoreMode set, waits for a key after every vector line.
void WriteListing(const Text& name);
