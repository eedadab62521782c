// The one in-memory interrupt vector table.
// SPDX-License-Identifier: MIT
#include "table/vector_table.h"

VectorEntry VectorTable[VectorCount];
