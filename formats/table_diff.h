// The comparison of two tables: the lines of the vectors that differ, with
// their owners, relation and new chain, and the undo file's patch lines.
// SPDX-License-Identifier: MIT
#pragma once

#include "owners/owner_map.h"
#include "table/vector_table.h"

// The column heads and one line per vector that differs, written through the
// listing's lines (formats/owner_listing.h); returns how many differ. The old
// owners are named in oldMemory, the new owners and chains in newMemory; map
// is built here (more than once where the two memories are not the same one)
// and is left as newMemory's map.
int WriteDiffLines(OwnerMap& map, const VectorEntry (&oldTable)[VectorCount], const MemorySource& oldMemory,
                   const VectorEntry (&newTable)[VectorCount], const MemorySource& newMemory);

// The undo file's section: "[Patches2VectorTable]", then for each vector that
// differs a comment with what it holds now and who owns it (in map, the new
// memory's), and the interrupt line that sets its old value back, or, where
// VEXTOOL cannot set it back, a comment that says why; then a comment with
// the counts. Every line begins with ';', '[' or "Int", as VEXTOOL's reader
// takes them. Returns the number of vectors it cannot set back.
int WriteUndoSection(const OwnerMap& map, const VectorEntry (&oldTable)[VectorCount],
                     const VectorEntry (&newTable)[VectorCount]);

// Puts s with every control character (a line end, a Ctrl-Z, which ends an
// IVT file) shown as '?', so that a name from outside stays within its line.
void PutPrintable(std::string_view s);
