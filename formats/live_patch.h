// IVT2MEM: the vectors of an IVT file set in the live table, one by one.
// SPDX-License-Identifier: MIT
#pragma once

#include "table/text.h"

// Reads an IVT file into the (all zero) VectorTable and sets every non-null
// vector it gives in the live table, announcing each change.
void PatchLiveTable(const Text& inputName);
