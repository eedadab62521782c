// The IVT file writer: the editable, INI-style text form of the table.
// SPDX-License-Identifier: MIT
#pragma once

#include "table/text.h"

// Writes the six sections of an IVT file for the VectorTable.
void WriteIvtFile(const Text& name);
