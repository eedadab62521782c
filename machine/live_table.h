// The operations on the live vector table: the start-up restore, the snapshot and the patch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "table/text.h"

// The vectors whose load-time values are put back at start-up and at the end of every run.
constexpr std::size_t LoadTimeVectorCount = 19;
constexpr std::uint8_t LoadTimeVectorNumbers[LoadTimeVectorCount] = {
    0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75,
};

// Puts the 19 load-time vectors back into the live table, in the order above.
void RestoreLoadTimeVectors();

// Fills the VectorTable with a copy of the live table.
void SnapshotLiveTable();

// Reads an IVT file into the (all zero) VectorTable and sets every non-null
// vector it gives in the live table, announcing each change.
void PatchLiveTable(const Text& inputName, const Text& outputName);
