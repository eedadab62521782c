// The DAT image: the table's 1024 bytes as a raw file.
// SPDX-License-Identifier: MIT
#pragma once

#include "table/text.h"

// Replaces the whole VectorTable with the first 1024 bytes of the file.
void ReadDatFile(const Text& name);
// Writes the VectorTable as a new file of exactly 1024 bytes.
void WriteDatFile(const Text& name);
