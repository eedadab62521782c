// The operations on the live vector table that the core builds on the machine
// services: the start-up restore, the snapshot and the IRET check.
// SPDX-License-Identifier: MIT
#pragma once

#include "machine/services.h"
#include "table/vector_table.h"

// RestoreLoadTimeVectors is declared with the machine services, whose
// Terminate uses it too.

// Fills the VectorTable with a copy of the live table.
void SnapshotLiveTable();

// True when the byte the vector points at, in live memory now, is an IRET (CFh).
bool PointsToIret(VectorEntry e);
