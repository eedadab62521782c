// The operations on the live vector table that the core builds on the machine services.
// SPDX-License-Identifier: MIT
#include "machine/live_table.h"

namespace {
constexpr std::uint8_t IretOpcode = 0xCF;
}

void RestoreLoadTimeVectors()
{
    for (std::size_t k = 0; k < LoadTimeVectorCount; ++k) {
        RestoreVector(LoadTimeVectorNumbers[k], LoadTimeVector(k));
    }
}

void SnapshotLiveTable()
{
    ReadLiveTable(VectorTable);
}

bool PointsToIret(VectorEntry e)
{
    // Always the memory of this machine now, wherever the table came from.
    return PeekByte(e.segment, e.offset) == IretOpcode;
}
